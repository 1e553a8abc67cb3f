#pragma once
// One entry file of the derived-file cache: a 64-byte head, then the payload
// (the derived file's bytes) from a block boundary when it is large, so that
// a reflink can share its blocks with the gallery file:
//   0  magic "CVCACHE1"        8  key (16 bytes)      24 payload offset (u32)
//   28 tag (u32)               32 payload size (u64)  40 payload XXH3-128
//   56 XXH3-64 of bytes 0..55
// Entries are written to a temporary file beside their place and renamed into
// it, so a reader sees a whole entry or none; a torn or damaged one (a power
// loss before the data reached the disk, a flipped bit) fails verification.
// Safe from any thread.
#include "app/unique_fd.h"
#include "cache/content_hash.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

using CacheKey = ContentHash;

// A verified entry, open for reading; the payload stays readable even when
// another process removes the entry meanwhile.
class CachedFile {
public:
    CachedFile(UniqueFd fd, int64_t offset, int64_t size, uint32_t tag)
        : m_fd(std::move(fd)), m_offset(offset), m_size(size), m_tag(tag) {}

    int64_t size() const { return m_size; }
    // The small number its writer kept with it (a picture's size, say).
    uint32_t tag() const { return m_tag; }
    // Writes the payload as a new file at `target` (reflink or in-kernel copy).
    // A payload of 0 bytes stands for "no file" and writes nothing (true).
    bool copyTo(const std::filesystem::path& target) const;
    std::optional<std::string> bytes() const;

private:
    UniqueFd m_fd;
    int64_t m_offset;
    int64_t m_size;
    uint32_t m_tag;
};

enum class EntryCheck { Valid, Missing, Damaged };

struct OpenedEntry {
    EntryCheck check = EntryCheck::Missing;
    std::optional<CachedFile> file;  // when Valid
};

// Opens the entry at `path` and checks its head, its size and the payload's
// checksum against `key`.
OpenedEntry openEntry(const std::filesystem::path& path, const CacheKey& key);

// Writes an entry for `key` at `path` from bytes (with a `tag` to keep
// beside them) or from a finished file, through a temporary file and a
// rename. The error number of the first failing call, 0 on success.
int writeEntry(const std::filesystem::path& path, const CacheKey& key, std::string_view payload, uint32_t tag = 0);
int writeEntryFromFile(const std::filesystem::path& path, const CacheKey& key, const std::filesystem::path& file);

// Whether a file name in the entry folders is a temporary one of writeEntry.
bool isTemporaryEntryName(std::string_view name);

}  // namespace core
