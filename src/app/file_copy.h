#pragma once
// Copying file data inside the kernel: a reflink where the file system shares
// blocks between files (the copy is copy-on-write, so changing either file
// later never changes the other), copy_file_range otherwise, and plain reads
// and writes where neither works (another file system, an old kernel).
// Safe from any thread; nothing is shared but the descriptors passed in.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>

namespace core {

enum class CopyOutcome {
    Copied,
    SourceEnded,  // the source has fewer bytes than asked for (it shrank)
    Failed,       // a read or write failed (a full disk, say); errno tells why
};

// Copies `length` bytes of `source` from `offset` to the current position of
// `target` (which must not be opened with O_APPEND), advancing it. Unless all
// were copied, the target holds a part of the range. Retries interrupted and
// short copies.
CopyOutcome copyFileData(int source, off_t offset, uint64_t length, int target);

// Writes `length` bytes of `source` from `offset` to `target` as a new file,
// replacing one of that name; the range must reach to the end of `source`,
// which lets a reflink share even a last partial block. A target that could
// not be written whole is removed. False then.
bool copyRangeToNewFile(int source, off_t offset, uint64_t length, const std::filesystem::path& target);

}  // namespace core
