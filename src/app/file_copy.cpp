#include "app/file_copy.h"

#include "app/unique_fd.h"
#include "app/write_all.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>

namespace core {

namespace {

// Large enough that a gigabyte takes a few hundred calls, small enough that
// a stop between calls would not wait long.
constexpr uint64_t kCopyStep = uint64_t{64} << 20;

// copy_file_range until done; nothing when the kernel cannot do this pair of
// files at all (then no byte was copied).
std::optional<CopyOutcome> copyInKernel(int source, off_t& offset, uint64_t& remaining, int target) {
    bool copiedAny = false;
    while (remaining > 0) {
        loff_t from = offset;
        const ssize_t copied =
            ::copy_file_range(source, &from, target, nullptr, static_cast<size_t>(std::min(remaining, kCopyStep)), 0);
        if (copied < 0 && errno == EINTR) continue;
        if (copied < 0 && !copiedAny &&
            (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
            return std::nullopt;
        }
        if (copied < 0) return CopyOutcome::Failed;
        if (copied == 0) return CopyOutcome::SourceEnded;
        copiedAny = true;
        offset += copied;
        remaining -= static_cast<uint64_t>(copied);
    }
    return CopyOutcome::Copied;
}

CopyOutcome copyByReading(int source, off_t offset, uint64_t remaining, int target) {
    std::string buffer(256 * 1024, '\0');
    while (remaining > 0) {
        const ssize_t got =
            ::pread(source, buffer.data(), static_cast<size_t>(std::min<uint64_t>(remaining, buffer.size())), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CopyOutcome::Failed;
        if (got == 0) return CopyOutcome::SourceEnded;
        if (!writeAll(target, buffer.data(), static_cast<size_t>(got))) return CopyOutcome::Failed;
        offset += got;
        remaining -= static_cast<uint64_t>(got);
    }
    return CopyOutcome::Copied;
}

}  // namespace

CopyOutcome copyFileData(int source, off_t offset, uint64_t length, int target) {
    uint64_t remaining = length;
    if (const auto inKernel = copyInKernel(source, offset, remaining, target)) return *inKernel;
    return copyByReading(source, offset, remaining, target);
}

bool copyRangeToNewFile(int source, off_t offset, uint64_t length, const std::filesystem::path& target) {
    UniqueFd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!out.valid()) return false;
    // A reflink of the range to the end of the source (length 0 means "to
    // the end"); file systems without shared blocks refuse it at once.
    file_clone_range clone{};
    clone.src_fd = source;
    clone.src_offset = static_cast<uint64_t>(offset);
    clone.src_length = 0;
    clone.dest_offset = 0;
    bool copied = length > 0 && ::ioctl(out.get(), FICLONERANGE, &clone) == 0 &&
                  ::lseek(out.get(), 0, SEEK_END) == static_cast<off_t>(length);
    if (!copied) {
        copied = ::ftruncate(out.get(), 0) == 0 && ::lseek(out.get(), 0, SEEK_SET) == 0 &&
                 copyFileData(source, offset, length, out.get()) == CopyOutcome::Copied;
    }
    if (!out.reset() || !copied) {
        ::unlink(target.c_str());
        return false;
    }
    return true;
}

}  // namespace core
