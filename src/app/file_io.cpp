/*
 * Reads and writes files for the other modules. Reads open only regular files, through
 * openRegularFile, which refuses pipes and devices without blocking. Writes go through
 * writeFileAtomicallyReporting. It checks the existing target's write permission, writes a
 * randomly named temporary file beside the target, flushes and closes it, then renames it over the
 * target. Each errno is turned into a WriteFailure by failureFrom. removeStaleTemporaryFiles
 * recognises those temporary names with isTemporaryNameOf and deletes the old ones.
 */
#include "app/file_io.h"

#include "app/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>

namespace core {

namespace {

// write may take fewer bytes than offered, so the loop advances by what was written. It retries on
// EINTR; any other error gives false with errno still set for the caller.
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

// Matches the %016llx width used in temporaryNameFor.
constexpr size_t kTemporarySuffixDigits = 16;

std::string temporaryNameFor(const std::filesystem::path& target) {
    // Each thread seeds its own generator once, so concurrent saves share no generator state. The
    // suffix is always 21 characters, which fits the 32-byte buffer.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return target.native() + suffix;
}

// Whether `name` is "<target>.<16 hex digits>.tmp", as temporaryNameFor makes them.
bool isTemporaryNameOf(const std::string& name, const std::string& target) {
    const std::string tail = ".tmp";
    // For target "a.gal" (5 characters), a matching name must be 5 + 1 + 16 + 4 = 26 characters
    // long.
    if (name.size() != target.size() + 1 + kTemporarySuffixDigits + tail.size()) return false;
    if (name.compare(0, target.size(), target) != 0 || name[target.size()] != '.') return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    // Only lowercase hex is accepted, as %llx prints it.
    const std::string digits = name.substr(target.size() + 1, kTemporarySuffixDigits);
    return std::all_of(digits.begin(), digits.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Any errno not listed here becomes Other.
WriteFailure failureFrom(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
        case EROFS: return WriteFailure::NotPermitted;
        case ENOSPC:
        case EDQUOT: return WriteFailure::DiskFull;
        default: return WriteFailure::Other;
    }
}

}  // namespace

int64_t fileSize(const std::filesystem::path& path) {
    // O_NONBLOCK lets a FIFO open at once; its size comes from fstat on that same descriptor.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return -1;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
    return static_cast<int64_t>(info.st_size);
}

bool isRegularFile(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool sameExistingFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    struct stat first {}, second {};
    // Comparing device and inode makes hard links and differently spelled paths count as the same
    // file.
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

UniqueFd openRegularFile(const std::filesystem::path& path) {
    // O_NONBLOCK makes opening a pipe return at once; the check on the open
    // descriptor then refuses it, with no window for a swap in between.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) return {};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    // Clears O_NONBLOCK so that later reads on the regular file block normally.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return {};
    return fd;
}

bool isReadableFile(const std::filesystem::path& path) { return openRegularFile(path).valid(); }

std::optional<std::vector<uint8_t>> readFileBytes(const std::filesystem::path& path) {
    const UniqueFd fd = openRegularFile(path);
    if (!fd.valid()) return std::nullopt;
    std::vector<uint8_t> bytes;
    // Reads in 64 KiB chunks and retries on EINTR; any other read error discards everything read
    // so far.
    uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return bytes;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, FileMode mode) {
    return writeFileAtomicallyReporting(target, bytes, mode) == WriteFailure::None;
}

WriteFailure writeFileAtomicallyReporting(const std::filesystem::path& target, std::string_view bytes,
                                          FileMode mode) {
    // The rename would replace even a file its owner made read-only; opening
    // such a file for writing fails, and so does this save. Write bits are
    // checked as well as access(), which lets root through.
    std::optional<mode_t> keptPermissions;
    struct stat existing {};
    // Only an existing target is checked; a missing one goes straight to creation.
    if (::stat(target.c_str(), &existing) == 0) {
        // A file with no write bit for anyone is refused even when access() would let root
        // through.
        if ((existing.st_mode & 0222) == 0) return WriteFailure::NotPermitted;
        if (::access(target.c_str(), W_OK) != 0) return failureFrom(errno);
        // The new file takes the old one's place with its permissions.
        if (mode == FileMode::Normal) keptPermissions = existing.st_mode & 0777;
    }
    const std::string temporary = temporaryNameFor(target);
    const mode_t permissions = mode == FileMode::OwnerOnly ? 0600 : 0644;
    // O_EXCL never reuses an existing file of that name; a name collision fails here and maps to
    // Other.
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, permissions));
    if (!fd.valid()) return failureFrom(errno);
    // The permissions are copied before any data is written, and fsync runs before close and
    // rename, so the renamed file is already on disk.
    const bool written = (!keptPermissions || ::fchmod(fd.get(), *keptPermissions) == 0) &&
                         writeAll(fd.get(), bytes) && ::fsync(fd.get()) == 0;
    // errno is taken at once, because the close and unlink calls that follow may overwrite it.
    int error = written ? 0 : errno;
    if (!fd.reset() && error == 0) error = errno;  // a late write failure shows up at close
    // The temporary file sits in the target's folder, so the rename stays on one file system and
    // replaces the target in one step.
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return failureFrom(error);
    }
    return WriteFailure::None;
}

int removeStaleTemporaryFiles(const std::filesystem::path& folder, const std::vector<std::string>& targets,
                              std::filesystem::file_time_type before) {
    namespace fs = std::filesystem;
    int removed = 0;
    std::error_code ec;
    // Iteration ends at the first directory error, so the count may cover only part of the folder.
    for (fs::directory_iterator entry(folder, ec); !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
        const std::string name = entry->path().filename().native();
        const bool ours = std::any_of(targets.begin(), targets.end(),
                                      [&](const std::string& target) { return isTemporaryNameOf(name, target); });
        std::error_code statusError;
        // is_regular_file follows links, so the symlink check is what skips links to regular
        // files.
        if (!ours || !entry->is_regular_file(statusError) || entry->is_symlink(statusError)) continue;
        const fs::file_time_type modified = entry->last_write_time(statusError);
        // An entry whose time cannot be read, or that was modified at or after `before`, is kept.
        if (statusError || modified >= before) continue;
        if (fs::remove(entry->path(), statusError)) ++removed;
    }
    return removed;
}

}  // namespace core
