/*
 * Keeps each account's contents as read-only files named by SHA-256 and size, under a
 * two-character subfolder of the account's folder. A put copies the bytes from an open package
 * into a uniquely named "incoming-" file at the top of the account folder, hashing them on the
 * way. Only after the hash, the expected key and the handle's reset all succeed is the file
 * renamed to its content path; if that content is already stored, the new copy is dropped instead.
 * placeInto hard-links a stored file into a gallery folder, or copies it where linking fails.
 * list, usage and removeLeftovers walk the account folder; usage reads sizes from file names
 * without opening any file.
 */
#include "server/content_store.h"

#include "app/unique_fd.h"
#include "app/write_all.h"
#include "publish/sha256.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>

namespace server {

namespace {

namespace fs = std::filesystem;
using core::UniqueFd;

// Copy buffer of 1 MiB; a smaller content gets a buffer of its own size.
constexpr size_t kCopyPiece = 1 << 20;
// put's temporary files sit in the account folder itself rather than in a two-character subfolder,
// so list never sees them; removeLeftovers deletes them by this prefix.
constexpr std::string_view kLeftoverPrefix = "incoming-";

std::string systemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// For example, a 1234-byte content whose hash starts "ab" is named "ab…-1234".
std::string fileName(const ContentKey& key) { return key.sha256 + "-" + std::to_string(key.size); }

// "<sha256>-<size>" back to its key; nothing for any other name.
std::optional<ContentKey> keyOfName(const std::string& name) {
    // 64 hex characters, the dash and at least one digit make at least 66 characters.
    if (name.size() < 66 || name[64] != '-') return std::nullopt;
    const std::string hash = name.substr(0, 64);
    const std::string size = name.substr(65);
    if (!core::isSha256Hex(hash) || size.empty() || size.size() > 10 ||
        size.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const unsigned long long value = std::stoull(size);
    // The size must fit uint32_t, and 0xFFFFFFFF itself is refused too: "4294967295" gives
    // nothing, while "4294967294" gives a key.
    if (value >= 0xFFFFFFFFull) return std::nullopt;
    return ContentKey{hash, static_cast<uint32_t>(value)};
}

// The process id, a per-process counter and a random value keep concurrent puts in different
// threads or processes apart. A clash would make put's O_EXCL open fail; it never reuses a file.
std::string uniqueName() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    return std::string(kLeftoverPrefix) + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random());
}

// Copies `size` bytes of `source` from `offset` to `target`, hashing them on the way.
bool copyHashing(int source, uint64_t offset, uint32_t size, int target, core::Sha256& hash, std::string& error) {
    // A 300-byte content uses a 300-byte buffer. A size of 0 still allocates one byte, but the
    // loop then never runs.
    std::string buffer(std::min<size_t>(kCopyPiece, std::max<uint32_t>(size, 1)), '\0');
    for (uint64_t left = size; left > 0;) {
        // pread reads at an explicit offset, so this copy neither uses nor moves the descriptor's
        // file position.
        const ssize_t got = ::pread(source, buffer.data(), std::min<uint64_t>(left, buffer.size()),
                                    static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // A read of 0 means the source ends before offset + size. Any other error also stops the
        // copy.
        if (got <= 0) {
            error = "the package ended early";
            return false;
        }
        hash.update(buffer.data(), static_cast<size_t>(got));
        if (!core::writeAll(target, buffer.data(), static_cast<size_t>(got))) {
            error = systemError("cannot write a content");
            return false;
        }
        offset += static_cast<uint64_t>(got);
        left -= static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

FolderContentStore::FolderContentStore(fs::path root) : m_root(std::move(root)) {}

fs::path FolderContentStore::pathOf(const std::string& account, const ContentKey& key) const {
    return m_root / account / key.sha256.substr(0, 2) / fileName(key);
}

bool FolderContentStore::has(const std::string& account, const ContentKey& key) {
    // lstat does not follow links, so a symbolic link at the content's path does not count as
    // stored. The hash is checked first, so a malformed key never reaches the file system.
    struct stat info {};
    return core::isSha256Hex(key.sha256) && ::lstat(pathOf(account, key).c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) == key.size;
}

std::optional<ContentKey> FolderContentStore::put(const std::string& account, int source, uint64_t offset,
                                                  uint32_t size, const std::optional<ContentKey>& expected,
                                                  std::string& error) {
    // A given expected key must have the announced size and a well-formed hash before any byte is
    // copied.
    if (expected && (expected->size != size || !core::isSha256Hex(expected->sha256))) {
        error = "a content's size is not the one announced";
        return std::nullopt;
    }
    std::error_code ec;
    const fs::path accountFolder = m_root / account;
    // The error is ignored here: if the folder is missing, the open below fails and reports it.
    fs::create_directories(accountFolder, ec);
    const fs::path incoming = accountFolder / uniqueName();
    // O_EXCL with O_NOFOLLOW refuses an existing file or link. Mode 0444 makes the file read-only
    // from the start, while this descriptor can still write it.
    UniqueFd out(::open(incoming.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!out.valid()) {
        error = systemError("cannot store a content");
        return std::nullopt;
    }
    core::Sha256 hash;
    const bool copied = copyHashing(source, offset, size, out.get(), hash, error);
    // finishHex runs even after a failed copy. An empty result means hashing failed.
    const ContentKey key{hash.finishHex(), size};
    const auto discard = [&] {
        fs::remove(incoming, ec);
        return std::nullopt;
    };
    if (!copied) return discard();
    if (key.sha256.empty()) {
        error = "cannot hash a content";
        return discard();
    }
    if (expected && key != *expected) {
        error = "a content does not match its SHA-256";
        return discard();
    }
    // The handle must be reset successfully before the file is kept; otherwise it is discarded.
    if (!out.reset()) {
        error = systemError("cannot store a content");
        return discard();
    }
    // The content is already stored, for example by another gallery or version, so the new copy is
    // dropped and the existing file is kept.
    if (has(account, key)) {
        discard();
        return key;
    }
    const fs::path target = pathOf(account, key);
    fs::create_directories(target.parent_path(), ec);
    // The rename stays inside the account folder, so it is on the same file system. It overwrites
    // ec, so only its own result decides.
    fs::rename(incoming, target, ec);
    if (ec) {
        error = "cannot store a content: " + ec.message();
        return discard();
    }
    return key;
}

bool FolderContentStore::placeInto(const std::string& account, const ContentKey& key, int folder,
                                   const std::string& name, std::string& error) {
    const fs::path stored = pathOf(account, key);
    // The stored file is opened once and then checked by fstat; a fallback copy reads from this
    // same descriptor rather than opening the path again.
    UniqueFd content(::open(stored.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!content.valid() || ::fstat(content.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        error = "a content of " + name + " is not stored";
        return false;
    }
    if (static_cast<uint64_t>(info.st_size) != key.size) {
        error = "the stored content of " + name + " has the wrong size";
        return false;
    }
    // With flags 0, linkat does not follow a link at the stored path. It fails if `name` already
    // exists in `folder`.
    if (::linkat(AT_FDCWD, stored.c_str(), folder, name.c_str(), 0) == 0) return true;
    // EXDEV (another file system), EMLINK (too many links) and EPERM (linking not permitted there)
    // lead to a copy; any other error fails.
    if (errno != EXDEV && errno != EMLINK && errno != EPERM) {
        error = systemError("cannot place " + name);
        return false;
    }
    // A file system that cannot link here (another one, or too many links): a copy.
    UniqueFd out(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    // copyHashing requires a hash object; this one is never read.
    core::Sha256 unused;
    // If the copy stops part way, the name is unlinked so that no partial file stays. copyHashing
    // sets its own error; otherwise the system error is used.
    if (!out.valid() || !copyHashing(content.get(), 0, key.size, out.get(), unused, error)) {
        if (error.empty()) error = systemError("cannot copy " + name);
        ::unlinkat(folder, name.c_str(), 0);
        return false;
    }
    return true;
}

bool FolderContentStore::remove(const std::string& account, const ContentKey& key) {
    std::error_code ec;
    // True only when a file was actually removed. A missing content or an error gives false.
    return fs::remove(pathOf(account, key), ec);
}

// Only two-character subfolders are searched, and only names that keyOfName accepts are listed. An
// error ends that walk quietly, and a missing account folder gives an empty list.
std::vector<ContentKey> FolderContentStore::list(const std::string& account) {
    std::vector<ContentKey> keys;
    std::error_code ec;
    for (fs::directory_iterator shard(m_root / account, ec); !ec && shard != fs::directory_iterator();
         shard.increment(ec)) {
        std::error_code inner;
        if (!shard->is_directory(inner) || shard->path().filename().string().size() != 2) continue;
        for (fs::directory_iterator it(shard->path(), inner); !inner && it != fs::directory_iterator();
             it.increment(inner)) {
            if (auto key = keyOfName(it->path().filename().string())) keys.push_back(std::move(*key));
        }
    }
    return keys;
}

// Each content has exactly one file, so summing the listed sizes counts each content once.
uint64_t FolderContentStore::usage(const std::string& account) {
    uint64_t bytes = 0;
    for (const ContentKey& key : list(account)) bytes += key.size;
    return bytes;
}

// Only the top level of the account folder is searched, because put makes its temporary files
// there.
void FolderContentStore::removeLeftovers(const std::string& account) {
    std::error_code ec;
    for (fs::directory_iterator it(m_root / account, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        std::error_code ignored;
        if (it->path().filename().string().starts_with(kLeftoverPrefix)) fs::remove(it->path(), ignored);
    }
}

}  // namespace server
