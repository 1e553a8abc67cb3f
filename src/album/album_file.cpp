#include "album/album_file.h"

#include "app/file_io.h"
#include "app/little_endian.h"
#include "app/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace core {

namespace {

// The two header fields after the carried value, as every album writer puts
// them; a reader otherwise ignores them.
constexpr uint32_t kWrittenSecondField = 0xFFFFFFFF;
constexpr uint32_t kWrittenThirdField = 0;

void putU8(std::string& out, uint8_t value) { out += static_cast<char>(value); }

void putArchivedString(std::string& out, const std::u16string& text) {
    putU8(out, 0xFF);
    appendU16(out, 0xFFFE);
    const size_t length = text.size();
    if (length < 0xFF) {
        putU8(out, static_cast<uint8_t>(length));
    } else if (length < 0xFFFE) {
        putU8(out, 0xFF);
        appendU16(out, static_cast<uint16_t>(length));
    } else {
        putU8(out, 0xFF);
        appendU16(out, 0xFFFF);
        appendU32(out, static_cast<uint32_t>(length));
    }
    out += utf16LittleEndian(text);
}

// Reads little-endian values from memory or from an open file; any read past
// the end marks the reader failed. From a file only what is asked for is
// read, so a huge file opened by mistake is never held in memory whole.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) : m_memory(bytes), m_size(bytes.size()) {}
    ByteReader(std::FILE* file, uint64_t size) : m_file(file), m_size(size) {}

    bool failed() const { return m_failed; }
    uint64_t remaining() const { return m_size - m_offset; }

    uint8_t u8() { return static_cast<uint8_t>(take(1)); }
    uint16_t u16() { return static_cast<uint16_t>(take(2)); }
    uint32_t u32() { return static_cast<uint32_t>(take(4)); }

    // `count` bytes; empty (and the reader failed) when fewer remain.
    std::vector<uint8_t> bytes(uint64_t count) {
        if (m_failed || count > remaining()) {
            m_failed = true;
            return {};
        }
        std::vector<uint8_t> result(static_cast<size_t>(count));
        if (!readInto(result.data(), result.size())) return {};
        return result;
    }

private:
    uint64_t take(size_t size) {
        uint8_t raw[4] = {};
        if (m_failed || size > remaining() || !readInto(raw, size)) {
            m_failed = true;
            return 0;
        }
        return loadLittleEndian(raw, size);
    }

    bool readInto(uint8_t* out, size_t count) {
        if (m_file) {
            if (count > 0 && std::fread(out, 1, count, m_file) != count) {
                m_failed = true;  // the file shrank while it was read
                return false;
            }
        } else {
            std::copy_n(m_memory.begin() + static_cast<std::ptrdiff_t>(m_offset), count, out);
        }
        m_offset += count;
        return true;
    }

    std::span<const uint8_t> m_memory;
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
    uint64_t m_offset = 0;
    bool m_failed = false;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::optional<std::u16string> readArchivedString(ByteReader& in) {
    bool wide = false;
    uint64_t length = in.u8();
    while (length == 0xFF && !in.failed()) {
        const uint16_t word = in.u16();
        if (word == 0xFFFE && !wide) {
            wide = true;
            length = in.u8();
        } else if (word == 0xFFFF) {
            length = in.u32();
            break;
        } else {
            length = word;
            break;
        }
    }
    const auto raw = in.bytes(wide ? length * 2 : length);
    if (in.failed()) return std::nullopt;
    if (!wide) return cp1252ToUtf16(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()));
    std::u16string text(raw.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = static_cast<char16_t>(loadLittleEndian(&raw[2 * i], 2));
    }
    return text;
}

}  // namespace

AlbumStrings splitAlbumStrings(const std::vector<std::u16string>& strings) {
    AlbumStrings result;
    const size_t count = strings.size();
    size_t index = 0;
    for (; count >= 2 && index < count - 2; index += 2) result.items.emplace_back(strings[index], strings[index + 1]);
    if (index < count) result.albumName = strings[index++];
    if (index < count) result.alias = strings[index++];
    return result;
}

std::string encodeAlbum(const Album& album) {
    std::string out;
    appendU32(out, static_cast<uint32_t>(album.carriedValue));
    appendU32(out, kWrittenSecondField);
    appendU32(out, kWrittenThirdField);
    const size_t count = album.entries.size() * 2 + 2;
    if (count < 0xFFFF) {
        appendU16(out, static_cast<uint16_t>(count));
    } else {
        appendU16(out, 0xFFFF);
        appendU32(out, static_cast<uint32_t>(count));
    }
    for (const AlbumEntry& entry : album.entries) {
        putArchivedString(out, entry.path);
        putArchivedString(out, album.itemText(entry.path));
    }
    putArchivedString(out, album.albumName);
    putArchivedString(out, album.alias);
    return out;
}

namespace {

std::optional<AlbumFileContent> decodeAlbum(ByteReader& in) {
    AlbumFileContent content;
    content.carriedValue = static_cast<int32_t>(in.u32());
    const uint32_t second = in.u32();
    const uint32_t third = in.u32();
    uint64_t count = in.u16();
    if (count == 0xFFFF) count = in.u32();
    if (in.failed() || count > in.remaining()) return std::nullopt;  // every string takes at least one byte
    // The count is only a claim until the strings are read: reserve little.
    content.strings.reserve(static_cast<size_t>(std::min<uint64_t>(count, 1024)));
    for (uint64_t i = 0; i < count; ++i) {
        auto text = readArchivedString(in);
        if (!text) return std::nullopt;
        content.strings.push_back(std::move(*text));
    }
    // An album is its counted strings; whatever follows them is not read (a
    // copy tool may pad a file, an older writer may leave bytes behind). Such
    // bytes are taken only behind the header every album writer puts there
    // (-1, then 0): a photo or a movie whose first bytes happen to parse as
    // strings has other bytes there, and its fragments must not replace the
    // user's album.
    if (in.remaining() != 0 && !(second == kWrittenSecondField && third == kWrittenThirdField)) return std::nullopt;
    return content;
}

}  // namespace

std::optional<AlbumFileContent> decodeAlbum(std::span<const uint8_t> bytes) {
    ByteReader in(bytes);
    return decodeAlbum(in);
}

AlbumFileRead readAlbumFile(const std::filesystem::path& path) {
    // Only a regular file: a pipe named like an album would block the reader.
    UniqueFd fd = openRegularFile(path);
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0) return {AlbumFileStatus::CannotOpen, std::nullopt};
    const std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.get(), "rb"));
    if (!file) return {AlbumFileStatus::CannotOpen, std::nullopt};
    fd.release();  // the stream owns the descriptor now
    ByteReader in(file.get(), static_cast<uint64_t>(info.st_size));
    auto content = decodeAlbum(in);
    if (!content) return {AlbumFileStatus::Malformed, std::nullopt};
    return {AlbumFileStatus::Loaded, std::move(content)};
}

AlbumLoadReport loadAlbumReporting(const std::filesystem::path& path, Album& album) {
    AlbumLoadReport report;
    auto read = readAlbumFile(path);
    report.status = read.status;
    if (!read.content) return report;
    const auto& content = read.content;

    AlbumStrings strings = splitAlbumStrings(content->strings);
    album.carriedValue = content->carriedValue;
    album.entries.clear();
    album.itemTexts.clear();
    for (auto& [itemPath, itemText] : strings.items) {
        album.entries.push_back({itemPath, parseItemText(itemText).angle});
        album.itemTexts[std::move(itemPath)] = std::move(itemText);
    }
    report.status = AlbumFileStatus::Loaded;
    report.hasAlbumName = strings.albumName.has_value();
    report.hasAlias = strings.alias.has_value();
    if (strings.albumName) album.albumName = std::move(*strings.albumName);
    if (strings.alias) album.alias = std::move(*strings.alias);
    return report;
}

bool loadAlbum(const std::filesystem::path& path, Album& album) {
    return loadAlbumReporting(path, album).status == AlbumFileStatus::Loaded;
}

bool saveAlbum(const std::filesystem::path& path, const Album& album) {
    return saveAlbumReporting(path, album) == WriteFailure::None;
}

WriteFailure saveAlbumReporting(const std::filesystem::path& path, const Album& album) {
    return writeFileAtomicallyReporting(path, encodeAlbum(album));
}

std::filesystem::path albumBackupPath(const std::filesystem::path& albumFile) {
    std::filesystem::path backup = albumFile;
    backup.replace_filename(albumFile.stem().native() + "-backup" + albumFile.extension().native());
    return backup;
}

WriteFailure keepAlbumBackup(const std::filesystem::path& albumFile, const Album& album) {
    return saveAlbumReporting(albumBackupPath(albumFile), album);
}

std::optional<std::filesystem::path> moveAsideDamaged(const std::filesystem::path& path) {
    // "photo.gal.damaged", then "photo.gal.damaged.2", ".3", ...: an older
    // damaged file is never replaced.
    const std::string base = path.native() + ".damaged";
    for (int number = 1; number < 1000; ++number) {
        const std::string candidate = number == 1 ? base : base + "." + std::to_string(number);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) {
            return std::filesystem::path(candidate);
        }
        if (errno == EEXIST) continue;
        if (errno != EINVAL) return std::nullopt;
        // A file system without RENAME_NOREPLACE: look first, then rename.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) return std::filesystem::path(candidate);
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace core
