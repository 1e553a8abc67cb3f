#pragma once
// The two values the update check keeps for the current user between runs:
// "ad", the promotion text of the last successful check, and "time", when
// that check happened. Each is one file in the user's configuration folder,
// replaced whole (written beside, then renamed) so a crash never tears it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace core {

struct StoredUpdateValues {
    std::optional<std::u16string> ad;  // nothing: missing or unreadable
    std::optional<uint32_t> time;      // seconds since 1970; nothing: missing or damaged
};

class UpdateStore {
public:
    // A stored "ad" longer than this cannot be read back (the built-in list is used instead).
    static constexpr int64_t kMaxAdBytes = 8192;

    explicit UpdateStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

    const std::filesystem::path& folder() const { return m_folder; }
    std::filesystem::path adFile() const { return m_folder / "ad"; }
    std::filesystem::path timeFile() const { return m_folder / "time"; }

    StoredUpdateValues read() const;
    // Stores the text (as UTF-16LE) and then the time, creating the folder
    // (private to the user) when it is missing. False when either could not be written.
    bool write(const std::u16string& ad, uint32_t time) const;

private:
    std::filesystem::path m_folder;
};

}  // namespace core
