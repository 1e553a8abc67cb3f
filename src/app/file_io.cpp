#include "app/file_io.h"

#include "app/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <random>

namespace core {

namespace {

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string temporaryNameFor(const std::filesystem::path& target) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return target.native() + suffix;
}

}  // namespace

int64_t fileSize(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::nullopt;
    std::vector<uint8_t> bytes;
    char buffer[64 * 1024];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.insert(bytes.end(), buffer, buffer + in.gcount());
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
    // The rename would replace even a file its owner made read-only; opening
    // such a file for writing fails, and so does this save. Write bits are
    // checked as well as access(), which lets root through.
    std::optional<mode_t> keptPermissions;
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0) return false;
        // The new file takes the old one's place with its permissions.
        if (mode == FileMode::Normal) keptPermissions = existing.st_mode & 0777;
    }
    const std::string temporary = temporaryNameFor(target);
    const mode_t permissions = mode == FileMode::OwnerOnly ? 0600 : 0644;
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
    if (!fd.valid()) return false;
    const bool written = (!keptPermissions || ::fchmod(fd.get(), *keptPermissions) == 0) &&
                         writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    if (!fd.reset() || !written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace core
