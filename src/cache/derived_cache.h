#pragma once
// The cache of derived files (picture sizes, movie stills, Flash and web
// videos) in $XDG_CACHE_HOME/Corvanta, shared by every build of every album
// and by every instance of the program:
//   entries/<2 hex>/<32 hex key>   one derived file each (cache_entry.h)
//   sources.idx                    the source index (source_index.h)
//   CACHEDIR.TAG                   tells backup tools to skip the folder
// An entry's key names the source's content and everything that shaped the
// output (see CacheKeyText), so an entry is either the right file or absent.
// Entries are checked before every use; a damaged one is removed and made
// again. The cache keeps to a size limit, removing the least recently used
// entries first. Writing is best effort: a cache that cannot be written (a
// read-only folder, a full disk) only stops keeping new entries.
//
// One DerivedCache serves one build on its thread; several processes may use
// the same folder at once.
#include "cache/cache_entry.h"
#include "cache/content_hash.h"
#include "cache/source_index.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

inline constexpr uint64_t kDefaultCacheLimit = uint64_t{5} << 30;

struct CacheOptions {
    uint64_t sizeLimit = kDefaultCacheLimit;
    std::chrono::nanoseconds settleTime = SourceIndex::kDefaultSettleTime;
};

struct CacheUsage {
    uint64_t bytes = 0;    // space the entries take on the disk
    uint64_t entries = 0;
};

// The limit the cache keeps to: the configured one, but never more than half
// of the space the cache and the free space on its disk give together, so a
// disk short of space keeps a smaller cache (and one that fills up shrinks it).
uint64_t effectiveCacheLimit(uint64_t configured, uint64_t cacheBytes, uint64_t freeBytes);

// Builds the text a key is the hash of: one "name=value" line per input.
class CacheKeyText {
public:
    explicit CacheKeyText(std::string_view kind) { add("kind", kind); }
    CacheKeyText& add(std::string_view name, std::string_view value);
    CacheKeyText& add(std::string_view name, int64_t value);
    CacheKeyText& add(std::string_view name, const ContentHash& value) { return add(name, value.hex()); }
    CacheKey key() const { return hashBytes(m_text); }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

class DerivedCache {
public:
    // $XDG_CACHE_HOME/Corvanta, or ~/.cache/Corvanta when that is unset or
    // not absolute; empty when no home folder is known.
    static std::filesystem::path defaultFolder();

    // Opens (and makes, private to the user) the cache in `folder`; nothing
    // when the folder neither exists nor can be made.
    static std::unique_ptr<DerivedCache> open(const std::filesystem::path& folder, CacheOptions options = {});

    // The content of a source file (see SourceIndex::identify).
    std::optional<SourceIdentity> identify(const std::filesystem::path& source);
    // Whether `source` still has the stamp it had when `identity` was taken:
    // an output made from it in between may be kept under its hash.
    bool stillSame(const std::filesystem::path& source, const SourceIdentity& identity) const;

    // The verified entry, marked as just used; nothing when it is missing or
    // damaged (a damaged one is removed).
    std::optional<CachedFile> find(const CacheKey& key);
    // Keeps a derived file under `key`, from bytes or from a finished file.
    // False when it could not be kept; after a failure that would repeat (no
    // permission, a full disk) no further writes are tried.
    bool store(const CacheKey& key, std::string_view bytes, uint32_t tag = 0);
    bool storeFile(const CacheKey& key, const std::filesystem::path& file);

    // Saves the source index and brings the cache within its limit. Call
    // when the build is done; the destructor does it too.
    void finish();
    ~DerivedCache();

    // What the entries take now (a listing of the folder).
    CacheUsage usage() const;
    // Removes every entry and the source index. False when some could not be removed.
    bool clear();
    // Removes least recently used entries until the cache is within its
    // limit, and temporary files that crashed writers left. Returns the usage afterwards.
    CacheUsage trim();

    const std::filesystem::path& folder() const { return m_folder; }
    uint64_t limit() const;

private:
    DerivedCache(std::filesystem::path folder, CacheOptions options);
    std::filesystem::path entryPath(const CacheKey& key) const;
    bool noteWrite(int error, const std::filesystem::path& path);

    std::filesystem::path m_folder;
    CacheOptions m_options;
    SourceIndex m_index;
    bool m_writable = true;
    bool m_finished = false;
    uint64_t m_bytesAtOpen = 0;
    uint64_t m_bytesStored = 0;
};

}  // namespace core
