#include "update/update_store.h"

#include "app/file_io.h"
#include "app/user_folders.h"
#include "update/promotion_text.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace core {

namespace {

// The file's bytes when it is a regular file of at most `limit` bytes.
std::optional<std::string> readSmallFile(const std::filesystem::path& path, int64_t limit) {
    const int64_t size = fileSize(path);
    if (size < 0 || size > limit) return std::nullopt;
    const auto bytes = readFileBytes(path);
    if (!bytes || static_cast<int64_t>(bytes->size()) > limit) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

std::optional<uint32_t> parseTime(const std::string& text) {
    uint32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop == text.data() || (stop != end && std::string_view(stop, end - stop) != "\n")) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

StoredUpdateValues UpdateStore::read() const {
    StoredUpdateValues values;
    if (const auto ad = readSmallFile(adFile(), kMaxAdBytes)) values.ad = decodeUtf16le(*ad);
    if (const auto time = readSmallFile(timeFile(), 32)) values.time = parseTime(*time);
    return values;
}

bool UpdateStore::write(const std::u16string& ad, uint32_t time) const {
    if (m_folder.empty() || !ensurePrivateFolder(m_folder)) return false;
    // The time only follows a stored text: a text that could not be stored is
    // fetched again at the next start instead of a week later.
    return writeFileAtomically(adFile(), encodeUtf16le(ad)) &&
           writeFileAtomically(timeFile(), std::to_string(time) + "\n");
}

}  // namespace core
