#pragma once
// The SHA-256 of a package file, which the publishing job sends with its
// requests so that the server keys the upload by the package's content, not
// only by its name and size. Runs on the publishing job's thread.
#include "app/job_control.h"

#include <filesystem>
#include <string>

namespace core {

// 64 lower-case hex digits; empty when the file cannot be read or `stop` was set.
std::string packageSha256(const std::filesystem::path& package, const StopFlag& stop);

}  // namespace core
