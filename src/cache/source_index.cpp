/*
 * Keeps a content hash and file stamp for each source path, so that identify can return the
 * recorded hash without reading a file whose stamp still matches. A record is reused only when it
 * was made after the file had been still for the settle time; otherwise the file is hashed again
 * and its record replaced. All records sit in one map behind one mutex, and m_changed notes that
 * something was hashed since the load. serialize writes the magic, a count, each record's path and
 * fields in little-endian, and then a hash of all the bytes before it, which parse checks first.
 * save reloads the file on disk, merges this index into it with the newer record of a path
 * winning, and writes the result atomically.
 */
#include "cache/source_index.h"

#include "app/file_io.h"
#include "app/little_endian.h"
#include "cache/byte_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <vector>

namespace core {

namespace {

// "Corvanta source index", format 1: the records, then the XXH3 of all before it.
constexpr std::string_view kMagic = "CVSRCIX1";
constexpr size_t kHashSize = 16;
constexpr size_t kMaxPathBytes = 4096;

// Uses the wall clock, on the same epoch as the file times from stat that trusted compares this
// reading against.
int64_t clockNowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanosecondsOf(now);
}

// The fields go in FileStamp's declaration order: device, inode, size, modified, changed.
FileStamp stampFrom(const struct stat& info) {
    return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
            nanosecondsOf(info.st_mtim), nanosecondsOf(info.st_ctim)};
}

void appendU64(std::string& out, uint64_t value) { appendLittleEndian(out, value, 8); }

void appendHash(std::string& out, const ContentHash& hash) {
    appendU64(out, hash.high);
    appendU64(out, hash.low);
}

}  // namespace

std::optional<FileStamp> stampOf(int fd) {
    struct stat info {};
    // Directories, pipes and devices give nothing, just as a failed fstat does.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return stampFrom(info);
}

std::optional<FileStamp> stampOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return stampFrom(info);
}

// The mutex is neither moved nor copied; only other's lock is taken, because the new object is not
// yet shared.
SourceIndex::SourceIndex(SourceIndex&& other) noexcept : m_settleTime(other.m_settleTime) {
    std::lock_guard lock(other.m_mutex);
    m_records = std::move(other.m_records);
    m_changed = other.m_changed;
}

// Example: recordedAtNs 10.0 s with a settle time of 2 s gives a cutoff of 8.0 s. A file modified
// at 7.9 s and changed at 7.5 s passes; one changed at 8.0 s fails, because the test is strict.
bool SourceIndex::trusted(const Record& record) const {
    const int64_t settledBefore = record.recordedAtNs - m_settleTime.count();
    return record.stamp.changedNs < settledBefore && record.stamp.modifiedNs < settledBefore;
}

std::optional<SourceIdentity> SourceIndex::identify(const std::filesystem::path& source) {
    const UniqueFd fd = openRegularFile(source);
    if (!fd.valid()) return std::nullopt;
    // The clock is read before the stamp, so a write that races the stamp carries times at or
    // after this reading and fails the settle test.
    const int64_t now = clockNowNs();
    const std::optional<FileStamp> stamp = stampOf(fd.get());
    if (!stamp) return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        const auto found = m_records.find(source.native());
        // The lock is released before hashing, so other threads are not held up while the file is
        // read.
        if (found != m_records.end() && found->second.stamp == *stamp && trusted(found->second)) {
            found->second.lastSeenNs = now;
            return SourceIdentity{found->second.hash, *stamp, false, true};
        }
    }
    const std::optional<ContentHash> hash = hashWholeFile(fd.get());
    // A file that changed while it was read has no single content to record.
    if (!hash || stampOf(fd.get()) != stamp) return std::nullopt;
    const Record record{*stamp, *hash, now, now};
    // An unsettled record is still stored. The next identify hashes the file again and records it
    // with a later clock reading, which may then pass.
    const bool settled = trusted(record);
    {
        std::lock_guard lock(m_mutex);
        m_records[source.native()] = record;
        m_changed = true;
    }
    return SourceIdentity{*hash, *stamp, true, settled};
}

size_t SourceIndex::size() const {
    std::lock_guard lock(m_mutex);
    return m_records.size();
}

void SourceIndex::clear() {
    std::lock_guard lock(m_mutex);
    m_records.clear();
    m_changed = false;
}

std::string SourceIndex::serialize() const {
    std::lock_guard lock(m_mutex);
    // The most recently seen records are kept when there are too many.
    std::vector<const std::pair<const std::string, Record>*> kept;
    kept.reserve(m_records.size());
    for (const auto& entry : m_records) kept.push_back(&entry);
    if (kept.size() > kMaxRecords) {
        // nth_element moves the kMaxRecords most recently seen records to the front without
        // sorting them, so a trimmed file's order differs from the map's order.
        std::nth_element(kept.begin(), kept.begin() + kMaxRecords, kept.end(),
                         [](auto* a, auto* b) { return a->second.lastSeenNs > b->second.lastSeenNs; });
        kept.resize(kMaxRecords);
    }
    std::string out(kMagic);
    appendLittleEndian(out, kept.size(), 4);
    for (const auto* entry : kept) {
        const Record& record = entry->second;
        appendLittleEndian(out, entry->first.size(), 4);
        out += entry->first;
        // Signed fields are written as their bit pattern; parse casts them back, so negative times
        // round-trip.
        appendU64(out, record.stamp.device);
        appendU64(out, record.stamp.inode);
        appendU64(out, static_cast<uint64_t>(record.stamp.size));
        appendU64(out, static_cast<uint64_t>(record.stamp.modifiedNs));
        appendU64(out, static_cast<uint64_t>(record.stamp.changedNs));
        appendU64(out, static_cast<uint64_t>(record.recordedAtNs));
        appendU64(out, static_cast<uint64_t>(record.lastSeenNs));
        appendHash(out, record.hash);
    }
    appendHash(out, hashBytes(out));
    return out;
}

std::optional<SourceIndex> SourceIndex::parse(std::string_view bytes, std::chrono::nanoseconds settleTime) {
    // The smallest valid input is the magic, a 4-byte count and the 16-byte hash, which is an
    // index with zero records.
    if (bytes.size() < kMagic.size() + 4 + kHashSize || !bytes.starts_with(kMagic)) return std::nullopt;
    const std::string_view body = bytes.substr(0, bytes.size() - kHashSize);
    ByteReader check(bytes.substr(body.size()));
    const ContentHash stored{*check.number(8), *check.number(8)};
    if (hashBytes(body) != stored) return std::nullopt;

    ByteReader in(body.substr(kMagic.size()));
    SourceIndex index(settleTime);
    // The size check above guarantees these 4 bytes. An oversized count fails once the reads run
    // out of bytes.
    const uint64_t count = *in.number(4);
    for (uint64_t i = 0; i < count; ++i) {
        const auto pathSize = in.number(4);
        // One bad path length rejects the whole file, not just that record.
        if (!pathSize || *pathSize == 0 || *pathSize > kMaxPathBytes) return std::nullopt;
        const auto path = in.bytes(*pathSize);
        uint64_t fields[7];
        for (uint64_t& field : fields) {
            const auto value = in.number(8);
            if (!value) return std::nullopt;
            field = *value;
        }
        const auto high = in.number(8);
        const auto low = in.number(8);
        if (!path || !high || !low) return std::nullopt;
        Record record;
        record.stamp = {fields[0], fields[1], static_cast<int64_t>(fields[2]), static_cast<int64_t>(fields[3]),
                        static_cast<int64_t>(fields[4])};
        record.recordedAtNs = static_cast<int64_t>(fields[5]);
        record.lastSeenNs = static_cast<int64_t>(fields[6]);
        record.hash = {*high, *low};
        // When a path appears twice, the later record replaces the earlier one.
        index.m_records[std::string(*path)] = record;
    }
    // Trailing bytes after the last record reject the whole file.
    if (!in.atEnd()) return std::nullopt;
    return index;
}

SourceIndex SourceIndex::load(const std::filesystem::path& file, std::chrono::nanoseconds settleTime) {
    const std::optional<std::vector<uint8_t>> bytes = readFileBytes(file);
    if (!bytes) return SourceIndex(settleTime);
    const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    std::optional<SourceIndex> parsed = parse(view, settleTime);
    return parsed ? std::move(*parsed) : SourceIndex(settleTime);
}

void SourceIndex::mergeFrom(const SourceIndex& other) {
    // scoped_lock takes both mutexes together, so two merges that lock in opposite orders cannot
    // deadlock.
    std::scoped_lock lock(m_mutex, other.m_mutex);
    for (const auto& [path, record] : other.m_records) {
        auto [at, added] = m_records.try_emplace(path, record);
        // On equal recordedAtNs the record already present, which in save is the one from disk, is
        // kept.
        if (!added && record.recordedAtNs > at->second.recordedAtNs) at->second = record;
    }
}

bool SourceIndex::save(const std::filesystem::path& file) const {
    {
        // Only the times of last use would change: not worth rewriting the file for.
        std::lock_guard lock(m_mutex);
        if (!m_changed) return true;
    }
    // Reloading keeps records that another build saved since this index was loaded.
    SourceIndex merged = load(file, m_settleTime);
    merged.mergeFrom(*this);
    return writeFileAtomically(file, merged.serialize(), FileMode::OwnerOnly);
}

}  // namespace core
