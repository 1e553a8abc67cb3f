#pragma once
// Small file helpers shared by every module.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Size of the file in bytes, or -1 when it cannot be opened for reading
// (missing, a folder, no permission).
int64_t fileSize(const std::filesystem::path& path);

// The whole file, or nothing when it cannot be read.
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

}  // namespace core
