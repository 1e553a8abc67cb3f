#pragma once
// Recognises unchanged source files without reading them, the way git's
// index does: a file whose path, size, modification and change times (in
// nanoseconds), device and inode all match what was recorded together with
// its content hash has that content still. Anything else is read and hashed
// again, so a file rewritten in place with the same size and modification
// time (its change time moves) is seen as changed.
//
// File times have a coarse clock: a file changed within the same tick as it
// was recorded would keep its stamp. A record is therefore trusted only when
// the file had been left alone for `settleTime` before it was made; fresher
// files are hashed each time, and are reported as not settled.
//
// One SourceIndex belongs to one build; its calls are serialised by a lock,
// so helper threads may identify files too.
#include "cache/content_hash.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <ctime>

namespace core {

// A time stamp of the file system in nanoseconds since the epoch.
inline int64_t nanosecondsOf(const timespec& time) { return int64_t{time.tv_sec} * 1'000'000'000 + time.tv_nsec; }

struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedNs = 0;
    int64_t changedNs = 0;

    bool operator==(const FileStamp&) const = default;
};

// The stamp of an open file, or of the file at a path (links followed).
std::optional<FileStamp> stampOf(int fd);
std::optional<FileStamp> stampOf(const std::filesystem::path& path);

struct SourceIdentity {
    ContentHash hash;
    FileStamp stamp;      // as it was when the hash was taken
    bool hashed = false;  // the content was read this time
    // The file had been left alone long enough that a change after this
    // moment would show in its stamp. Outputs made from an unsettled file
    // must not be kept under its hash.
    bool settled = false;
};

class SourceIndex {
public:
    static constexpr std::chrono::nanoseconds kDefaultSettleTime = std::chrono::seconds(2);
    // Records beyond this many are dropped at save, least recently seen first.
    static constexpr size_t kMaxRecords = 100000;

    explicit SourceIndex(std::chrono::nanoseconds settleTime = kDefaultSettleTime) : m_settleTime(settleTime) {}
    SourceIndex(SourceIndex&& other) noexcept;

    // The index saved at `file`; an empty one when it is missing or damaged.
    static SourceIndex load(const std::filesystem::path& file,
                            std::chrono::nanoseconds settleTime = kDefaultSettleTime);
    // Writes the records crash-safely to `file`, merged with those another
    // build saved there meanwhile (the newer record of a path wins). Does
    // nothing when no file was hashed since the index was loaded.
    bool save(const std::filesystem::path& file) const;

    // The content hash of the regular file at `source`, from the record when
    // it still matches, otherwise by reading the file. Nothing for a file
    // that cannot be opened or read (or is no regular file).
    std::optional<SourceIdentity> identify(const std::filesystem::path& source);

    size_t size() const;
    void clear();

    // The byte form, exposed for the parser's tests and fuzzing.
    std::string serialize() const;
    static std::optional<SourceIndex> parse(std::string_view bytes, std::chrono::nanoseconds settleTime);

private:
    struct Record {
        FileStamp stamp;
        ContentHash hash;
        int64_t recordedAtNs = 0;  // clock reading taken before the stamp
        int64_t lastSeenNs = 0;
    };
    bool trusted(const Record& record) const;
    void mergeFrom(const SourceIndex& other);

    std::chrono::nanoseconds m_settleTime;
    std::map<std::string, Record> m_records;  // by the path's bytes
    bool m_changed = false;                   // a file was hashed since the load
    mutable std::mutex m_mutex;
};

}  // namespace core
