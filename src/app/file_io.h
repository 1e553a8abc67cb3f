#pragma once
// Small file helpers shared by every module.
#include "app/unique_fd.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Size of the file in bytes, or -1 when it cannot be opened for reading
// (missing, a folder, no permission). Never blocks, even on a pipe.
int64_t fileSize(const std::filesystem::path& path);

// Whether the path (links followed) names a regular file. Pipes, devices,
// sockets and folders are never read as pictures, movies or albums: opening a
// pipe waits for a writer forever and a device like /dev/zero never ends.
bool isRegularFile(const std::filesystem::path& path);

// Whether both paths exist and lead to the same file (same device and inode).
bool sameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b);

// Opens a regular file for reading; anything else is refused without
// blocking (an invalid descriptor comes back).
UniqueFd openRegularFile(const std::filesystem::path& path);

// Whether the path names a regular file this process can open for reading:
// false for a file that is gone, a folder, a pipe or one without permission.
bool isReadableFile(const std::filesystem::path& path);

// The whole regular file, or nothing when it cannot be read.
std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path);

enum class FileMode { Normal, OwnerOnly };

// Replaces `target` with `bytes` so that a crash or a failed write never
// leaves a half-written file: the data goes to a temporary file beside the
// target, is flushed to disk and then renamed over the target. On failure the
// previous file stays byte-identical and false is returned. A target without
// write permission is left alone (false); a writable one keeps its
// permissions. OwnerOnly makes the file readable and writable by its owner alone.
bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                         FileMode mode = FileMode::Normal);

// Why a write failed, coarse enough to tell the user what to do about it.
enum class WriteFailure { None, NotPermitted, DiskFull, Other };

// writeFileAtomically that says why it failed.
WriteFailure writeFileAtomicallyReporting(const std::filesystem::path& target, std::string_view bytes,
                                          FileMode mode = FileMode::Normal);

// Removes the temporary files writeFileAtomically leaves behind when the
// process dies mid-save: in `folder`, only names of the form
// "<target>.<16 hex digits>.tmp" for one of `targets`, only regular files,
// and only those last modified before `before` (so a save running right now
// in another instance keeps its file). Returns how many were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& targets,
                              std::filesystem::file_time_type before);

}  // namespace core
