/*
 * Keeps derived files under content keys in a folder shared between processes. Lookups go through
 * entryPath to a two-level folder and openEntry's verification; stores write through cache_entry
 * and add each new entry's disk usage to m_bytesStored. When that total plus m_bytesAtOpen passes
 * limit(), trim lists the folder again, removes the least recently used entries by modification
 * time, and resets both counters. The index of sources is loaded at construction and saved in
 * finish, which runs once, either when called or from the destructor.
 */
#include "cache/derived_cache.h"

#include "app/file_io.h"
#include "app/user_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace core {

namespace fs = std::filesystem;

namespace {

constexpr const char* kEntriesFolder = "entries";
constexpr const char* kIndexFile = "sources.idx";
constexpr const char* kTagFile = "CACHEDIR.TAG";
constexpr std::string_view kTagText =
    "Signature: 8a477f597d28d172789f06886806bc55\n"
    "# This folder holds pictures and movies derived by Pictavo; it can be deleted at any time.\n";
// A temporary entry older than this belongs to a writer that died.
constexpr auto kStaleTemporaryAge = std::chrono::hours(1);

// Matches exactly what ContentHash::hex produces: 32 lower-case hexadecimal digits.
bool isEntryName(std::string_view name) {
    return name.size() == 32 &&
           std::all_of(name.begin(), name.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

struct ListedEntry {
    fs::path path;
    uint64_t bytes = 0;
    int64_t usedNs = 0;  // the entry's modification time, set anew on every use
};

// Every entry below `entries`; stale temporary files are removed on the way.
std::vector<ListedEntry> listEntries(const fs::path& entries, bool removeStale) {
    std::vector<ListedEntry> listed;
    std::error_code ec;
    const auto staleBefore = std::chrono::system_clock::now() - kStaleTemporaryAge;
    for (fs::directory_iterator bucket(entries, ec), end; !ec && bucket != end; bucket.increment(ec)) {
        std::error_code inner;
        for (fs::directory_iterator file(bucket->path(), inner); !inner && file != end; file.increment(inner)) {
            const std::string name = file->path().filename().string();
            struct stat info {};
            if (::lstat(file->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
            if (isTemporaryEntryName(name)) {
                const auto modified = std::chrono::system_clock::time_point(
                    std::chrono::duration_cast<std::chrono::system_clock::duration>(
                        std::chrono::nanoseconds(nanosecondsOf(info.st_mtim))));
                // A temporary file younger than the limit may still be in use by a live writer, so
                // it is left alone.
                if (removeStale && modified < staleBefore) ::unlink(file->path().c_str());
                continue;
            }
            if (!isEntryName(name)) continue;
            listed.push_back({file->path(), static_cast<uint64_t>(info.st_blocks) * 512, nanosecondsOf(info.st_mtim)});
        }
    }
    return listed;
}

uint64_t freeBytesOn(const fs::path& folder) {
    struct statvfs info {};
    // If the file system cannot be queried, no free space is assumed, which halves the limit down
    // to the cache's own size.
    if (::statvfs(folder.c_str(), &info) != 0) return 0;
    return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

}  // namespace

uint64_t effectiveCacheLimit(uint64_t configured, uint64_t cacheBytes, uint64_t freeBytes) {
    // Each half is taken before adding so the sum cannot overflow. Example: configured 5 GiB,
    // cache 2 GiB, free 1 GiB gives min(5 GiB, 1 GiB + 0.5 GiB) = 1.5 GiB.
    return std::min(configured, cacheBytes / 2 + freeBytes / 2);
}

CacheKeyText& CacheKeyText::add(std::string_view name, std::string_view value) {
    m_text.append(name);
    m_text += '=';
    // A value is one line: line breaks inside it could make two inputs read as others.
    for (const char c : value) {
        // A backslash is doubled and a newline becomes backslash-n; for example, "a", newline,
        // "b=c" is stored as a\nb=c, so it cannot pose as a separate b=c line.
        if (c == '\n' || c == '\\') m_text += '\\';
        m_text += c == '\n' ? 'n' : c;
    }
    m_text += '\n';
    return *this;
}

CacheKeyText& CacheKeyText::add(std::string_view name, int64_t value) { return add(name, std::to_string(value)); }

fs::path DerivedCache::defaultFolder() { return userCacheFolder(); }

DerivedCache::DerivedCache(fs::path folder, CacheOptions options)
    : m_folder(std::move(folder)),
      m_options(options),
      m_index(SourceIndex::load(m_folder / kIndexFile, options.settleTime)) {}

std::unique_ptr<DerivedCache> DerivedCache::open(const fs::path& folder, CacheOptions options) {
    // Nothing is opened without a folder that exists and is private to the user.
    if (folder.empty() || !ensurePrivateFolder(folder)) return nullptr;
    std::unique_ptr<DerivedCache> cache(new DerivedCache(folder, options));
    std::error_code ec;
    fs::create_directory(folder / kEntriesFolder, ec);
    // The tag file is written only when absent, so existing folders are not rewritten on every
    // open.
    if (!fs::exists(folder / kTagFile, ec)) writeFileAtomically(folder / kTagFile, kTagText);
    // What a build killed while it saved the index left behind.
    removeStaleTemporaryFiles(folder, {kIndexFile}, fs::file_time_type::clock::now() - kStaleTemporaryAge);
    // The first trim both sets the starting usage and removes stale temporary entries.
    cache->m_bytesAtOpen = cache->trim().bytes;
    return cache;
}

DerivedCache::~DerivedCache() { finish(); }

fs::path DerivedCache::entryPath(const CacheKey& key) const {
    const std::string name = key.hex();
    // The first two hex digits pick one of up to 256 bucket folders, keeping each folder small.
    return m_folder / kEntriesFolder / name.substr(0, 2) / name;
}

uint64_t DerivedCache::limit() const {
    // Uses the running count instead of a listing, so it is cheap enough to call after every
    // write.
    const uint64_t used = m_bytesAtOpen + m_bytesStored;
    return effectiveCacheLimit(m_options.sizeLimit, used, freeBytesOn(m_folder));
}

std::optional<SourceIdentity> DerivedCache::identify(const fs::path& source) { return m_index.identify(source); }

bool DerivedCache::stillSame(const fs::path& source, const SourceIdentity& identity) const {
    // An identity that is not yet settled never counts as unchanged.
    return identity.settled && stampOf(source) == identity.stamp;
}

std::optional<CachedFile> DerivedCache::find(const CacheKey& key) {
    const fs::path path = entryPath(key);
    OpenedEntry opened = openEntry(path, key);
    if (opened.check == EntryCheck::Damaged) {
        ::unlink(path.c_str());
        return std::nullopt;
    }
    if (!opened.file) return std::nullopt;
    // The entry's time is its last use, which the size limit goes by.
    const timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return std::move(opened.file);
}

bool DerivedCache::noteWrite(int error, const fs::path& path) {
    if (error == 0) {
        struct stat info {};
        // Only the new entry's disk usage is added; an entry replaced at the same path is still
        // counted once more until the next trim resets the counters.
        if (::stat(path.c_str(), &info) == 0) m_bytesStored += static_cast<uint64_t>(info.st_blocks) * 512;
        if (m_bytesAtOpen + m_bytesStored > limit()) {
            m_bytesAtOpen = trim().bytes;
            m_bytesStored = 0;
        }
        return true;
    }
    // Only errors that would recur stop later writes; others, such as EIO, leave the cache
    // writable for the next entry.
    if (error == EACCES || error == EPERM || error == EROFS || error == ENOSPC || error == EDQUOT) m_writable = false;
    return false;
}

bool DerivedCache::store(const CacheKey& key, std::string_view bytes, uint32_t tag) {
    if (!m_writable) return false;
    const fs::path path = entryPath(key);
    std::error_code ec;
    // Failure to create the bucket is ignored here; writeEntry then fails and reports the error.
    fs::create_directories(path.parent_path(), ec);
    return noteWrite(writeEntry(path, key, bytes, tag), path);
}

bool DerivedCache::storeFile(const CacheKey& key, const fs::path& file) {
    if (!m_writable) return false;
    const fs::path path = entryPath(key);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    return noteWrite(writeEntryFromFile(path, key, file), path);
}

void DerivedCache::finish() {
    // m_finished makes the index save and trim happen at most once, whether finish is called
    // directly, by the destructor, or both.
    if (m_finished) return;
    m_finished = true;
    m_index.save(m_folder / kIndexFile);
    trim();
}

CacheUsage DerivedCache::usage() const {
    CacheUsage usage;
    for (const ListedEntry& entry : listEntries(m_folder / kEntriesFolder, false)) {
        usage.bytes += entry.bytes;
        ++usage.entries;
    }
    return usage;
}

CacheUsage DerivedCache::trim() {
    std::vector<ListedEntry> listed = listEntries(m_folder / kEntriesFolder, true);
    CacheUsage usage;
    for (const ListedEntry& entry : listed) usage.bytes += entry.bytes;
    usage.entries = listed.size();
    const uint64_t keep = effectiveCacheLimit(m_options.sizeLimit, usage.bytes, freeBytesOn(m_folder));
    if (usage.bytes <= keep) return usage;
    // Oldest use first, so the least recently used entries are removed before any others.
    std::sort(listed.begin(), listed.end(), [](const ListedEntry& a, const ListedEntry& b) { return a.usedNs < b.usedNs; });
    for (const ListedEntry& entry : listed) {
        if (usage.bytes <= keep) break;
        // Another build may have used the entry since the listing: then it is not the oldest any more.
        struct stat info {};
        // A changed time means a find in another process used the entry after the listing, so it
        // is kept.
        if (::lstat(entry.path.c_str(), &info) == 0 && nanosecondsOf(info.st_mtim) != entry.usedNs) continue;
        // An entry already removed by someone else counts as removed; other unlink failures leave
        // its bytes counted.
        if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) continue;
        usage.bytes -= entry.bytes;
        --usage.entries;
    }
    return usage;
}

bool DerivedCache::clear() {
    bool removedAll = true;
    // Entries are unlinked one by one first, so a failure to remove any of them is reported.
    for (const ListedEntry& entry : listEntries(m_folder / kEntriesFolder, false)) {
        if (::unlink(entry.path.c_str()) != 0 && errno != ENOENT) removedAll = false;
    }
    std::error_code ec;
    // Removes the bucket folders and any temporary files, then makes an empty entries folder
    // again.
    fs::remove_all(m_folder / kEntriesFolder, ec);
    if (ec) removedAll = false;
    fs::create_directory(m_folder / kEntriesFolder, ec);
    if (::unlink((m_folder / kIndexFile).c_str()) != 0 && errno != ENOENT) removedAll = false;
    // The in-memory index and the byte counters are reset as well, or the next finish would save
    // the old index again.
    m_index.clear();
    m_bytesAtOpen = 0;
    m_bytesStored = 0;
    return removedAll;
}

}  // namespace core
