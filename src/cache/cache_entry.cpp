/*
 * Encodes and checks cache entry files. A 64-byte head carrying the key, payload placement, tag
 * and payload checksum is built by makeHead and read back by parseHead, which also checks a hash
 * over the head's first 56 bytes. Writers put head and payload into a randomly named temporary
 * file opened exclusively, then rename it into place. openEntry trusts an entry only when its
 * head, its exact file size and its payload hash all agree, and then hands the still-open
 * descriptor to CachedFile for reading.
 */
#include "cache/cache_entry.h"

#include "app/file_copy.h"
#include "app/little_endian.h"
#include "app/write_all.h"
#include "cache/byte_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace core {

namespace {

// The head must start with these eight bytes.
constexpr std::string_view kMagic = "CVCACHE1";
constexpr size_t kHeadSize = 64;
constexpr size_t kHeadCheckedSize = 56;
// Payloads from this size on start at a block boundary, where a reflink can share them.
constexpr int64_t kBlockAlignedFrom = 64 * 1024;
constexpr int64_t kBlockSize = 4096;

// Example: a 100000-byte payload is at least 65536, so it starts at 4096 and the file is 104096
// bytes long; a 1000-byte payload starts right after the head, at 64.
int64_t payloadOffsetFor(int64_t size) { return size >= kBlockAlignedFrom ? kBlockSize : kHeadSize; }

void appendU64(std::string& out, uint64_t value) { appendLittleEndian(out, value, 8); }

// The magic plus the fields make 56 bytes, and the low half of their hash brings the head to 64;
// the offset is stored in 4 bytes.
std::string makeHead(const CacheKey& key, int64_t offset, int64_t size, const ContentHash& checksum, uint32_t tag) {
    std::string head(kMagic);
    appendU64(head, key.high);
    appendU64(head, key.low);
    appendLittleEndian(head, static_cast<uint64_t>(offset), 4);
    appendLittleEndian(head, tag, 4);
    appendU64(head, static_cast<uint64_t>(size));
    appendU64(head, checksum.high);
    appendU64(head, checksum.low);
    appendU64(head, hashBytes(head).low);
    // Zeros up to the payload.
    head.resize(static_cast<size_t>(offset), '\0');
    return head;
}

struct Head {
    int64_t offset = 0;
    int64_t size = 0;
    uint32_t tag = 0;
    ContentHash checksum;
};

// Checking the size first makes each dereference below safe: the 56 bytes after the magic are
// exactly the eight reads. A head that claims a different offset than its size calls for is
// refused, so the layout stays tied to the size.
std::optional<Head> parseHead(std::string_view bytes, const CacheKey& key) {
    if (bytes.size() != kHeadSize || !bytes.starts_with(kMagic)) return std::nullopt;
    ByteReader in(bytes.substr(kMagic.size()));
    const CacheKey stored{*in.number(8), *in.number(8)};
    Head head;
    head.offset = static_cast<int64_t>(*in.number(4));
    head.tag = static_cast<uint32_t>(*in.number(4));
    head.size = static_cast<int64_t>(*in.number(8));
    head.checksum = {*in.number(8), *in.number(8)};
    const uint64_t headCheck = *in.number(8);
    if (headCheck != hashBytes(bytes.substr(0, kHeadCheckedSize)).low) return std::nullopt;
    if (stored != key || head.size < 0 || head.offset != payloadOffsetFor(head.size)) return std::nullopt;
    return head;
}

// The random suffix keeps concurrent writers of the same entry from colliding on one temporary
// name, and the ".tmp" ending is what isTemporaryEntryName and the stale cleanup look for.
std::string temporaryNameFor(const std::filesystem::path& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", static_cast<unsigned long long>(random()));
    return path.native() + suffix;
}

// Writes the head and then the payload (by `fill`) into a temporary file and
// renames it to `path`. The temporary file is removed on failure.
template <typename Fill>
int writeThroughTemporary(const std::filesystem::path& path, const std::string& head, Fill&& fill) {
    const std::string temporary = temporaryNameFor(path);
    // O_EXCL fails instead of sharing a file that another writer created with the same name.
    UniqueFd out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return errno;
    int error = 0;
    // A write that stopped without setting errno is reported as EIO, so a failure never yields 0.
    if (!writeAll(out.get(), head.data(), head.size()) || !fill(out.get())) error = errno != 0 ? errno : EIO;
    // A failing reset also fails the write, but only the first error is kept.
    if (!out.reset() && error == 0) error = errno != 0 ? errno : EIO;
    // The rename happens only after the whole file is written and closed, so readers see either
    // the old entry or the complete new one.
    if (error == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) ::unlink(temporary.c_str());
    return error;
}

}  // namespace

bool CachedFile::copyTo(const std::filesystem::path& target) const {
    // A zero-size payload creates no file at `target`.
    if (m_size == 0) return true;
    return copyRangeToNewFile(m_fd.get(), m_offset, static_cast<uint64_t>(m_size), target);
}

// Reads at absolute offsets with pread, so the shared descriptor's file position is never moved; a
// read that reaches the end of file early gives nothing.
std::optional<std::string> CachedFile::bytes() const {
    std::string data(static_cast<size_t>(m_size), '\0');
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t got = ::pread(m_fd.get(), data.data() + done, data.size() - done,
                                    m_offset + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return data;
}

OpenedEntry openEntry(const std::filesystem::path& path, const CacheKey& key) {
    // O_NOFOLLOW refuses a symbolic link at the entry's place, and O_NONBLOCK keeps the open from
    // blocking on a FIFO, which the regular-file check below then rejects.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    // Only a missing file is Missing; any other open failure is Damaged, which find answers by
    // removing the entry.
    if (!fd.valid()) return {errno == ENOENT ? EntryCheck::Missing : EntryCheck::Damaged, std::nullopt};
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return {EntryCheck::Damaged, std::nullopt};
    std::string headBytes(kHeadSize, '\0');
    if (::pread(fd.get(), headBytes.data(), kHeadSize, 0) != static_cast<ssize_t>(kHeadSize)) {
        return {EntryCheck::Damaged, std::nullopt};
    }
    const std::optional<Head> head = parseHead(headBytes, key);
    // A file that is longer or shorter than offset plus size is refused, which catches torn and
    // appended files before any hashing.
    if (!head || info.st_size != head->offset + head->size) return {EntryCheck::Damaged, std::nullopt};
    const std::optional<ContentHash> checksum = hashFileRange(fd.get(), head->offset, head->size);
    if (!checksum || *checksum != head->checksum) return {EntryCheck::Damaged, std::nullopt};
    return {EntryCheck::Valid, CachedFile(std::move(fd), head->offset, head->size, head->tag)};
}

int writeEntry(const std::filesystem::path& path, const CacheKey& key, std::string_view payload, uint32_t tag) {
    const auto size = static_cast<int64_t>(payload.size());
    const std::string head = makeHead(key, payloadOffsetFor(size), size, hashBytes(payload), tag);
    return writeThroughTemporary(path, head,
                                 [&](int fd) { return writeAll(fd, payload.data(), payload.size()); });
}

int writeEntryFromFile(const std::filesystem::path& path, const CacheKey& key, const std::filesystem::path& file) {
    const UniqueFd source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!source.valid() || ::fstat(source.get(), &info) != 0 || !S_ISREG(info.st_mode)) return EINVAL;
    const int64_t size = info.st_size;
    // If the source changes between this hash and the copy, the stored checksum will not match and
    // openEntry later reports the entry as Damaged.
    const std::optional<ContentHash> checksum = hashFileRange(source.get(), 0, size);
    if (!checksum) return EIO;
    const std::string head = makeHead(key, payloadOffsetFor(size), size, *checksum, 0);
    return writeThroughTemporary(path, head, [&](int fd) {
        return copyFileData(source.get(), 0, static_cast<uint64_t>(size), fd) == CopyOutcome::Copied;
    });
}

bool isTemporaryEntryName(std::string_view name) { return name.ends_with(".tmp"); }

}  // namespace core
