/*
 * Finds a capture time in a TIFF structure read through a callback, so one parser serves an
 * in-memory EXIF block and a file read piece by piece. readExifCaptureTime checks the byte order,
 * follows IFD0's Exif pointer and takes the date and offset entries there. Every read goes through
 * TiffReader, where a short read counts as missing data.
 */
#include "imaging/exif_times.h"

#include "app/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>

namespace core {

namespace {

constexpr uint16_t kExifIfdPointer = 0x8769;
constexpr uint16_t kDateTimeOriginal = 0x9003;
constexpr uint16_t kOffsetTimeOriginal = 0x9011;
constexpr uint16_t kAscii = 2;
constexpr uint16_t kLong = 4;
constexpr int kMaxEntries = 1000;  // a damaged count reads no further than this

class TiffReader {
public:
    TiffReader(const TiffBytes& bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    std::optional<uint32_t> number(uint64_t offset, size_t size) const {
        const std::string raw = m_bytes(offset, size);
        if (raw.size() != size) return std::nullopt;
        uint32_t value = 0;
        for (size_t i = 0; i < size; ++i) {
            // Little-endian bytes are taken last one first, so 08 00 00 00 gives 8; size must be
            // at most 4 to fit the 32-bit value.
            const auto byte = static_cast<unsigned char>(raw[m_bigEndian ? i : size - 1 - i]);
            value = (value << 8) | byte;
        }
        return value;
    }

    // The text of an ASCII entry at `entry`, without its terminating zeros.
    std::string text(uint64_t entry) const {
        // Entries are 12 bytes: tag, type, a 4-byte count, then 4 bytes holding a text of up to 4
        // bytes itself, or else its offset.
        const auto count = number(entry + 4, 4);
        // Unreadable counts, empty texts and texts over 64 bytes give the empty string.
        if (!count || *count == 0 || *count > 64) return {};
        uint64_t at = entry + 8;
        if (*count > 4) {
            const auto pointer = number(entry + 8, 4);
            if (!pointer) return {};
            at = *pointer;
        }
        std::string value = m_bytes(at, *count);
        while (!value.empty() && value.back() == '\0') value.pop_back();
        return value;
    }

    // Calls `visit(tag, type, entryOffset)` for each entry of the IFD at `offset`.
    template <typename Visit>
    void forEachEntry(uint64_t offset, Visit visit) const {
        const auto count = number(offset, 2);
        if (!count) return;
        for (uint32_t i = 0; i < *count && i < kMaxEntries; ++i) {
            // Entries follow the 2-byte count: at IFD offset 8, entry 3 starts at 8 + 2 + 36 = 46.
            const uint64_t entry = offset + 2 + 12ull * i;
            const auto tag = number(entry, 2);
            const auto type = number(entry + 2, 2);
            // The scan ends at the first unreadable entry.
            if (!tag || !type) return;
            visit(static_cast<uint16_t>(*tag), static_cast<uint16_t>(*type), entry);
        }
    }

private:
    const TiffBytes& m_bytes;
    bool m_bigEndian;
};

// "+09:00" or "-05:30" in minutes east of UTC.
std::optional<int> offsetMinutesOf(std::string_view text) {
    // Only the first six characters are checked; anything after them is ignored.
    if (text.size() < 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    for (size_t i : {1u, 2u, 4u, 5u}) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
    }
    const int hours = (text[1] - '0') * 10 + (text[2] - '0');
    const int minutes = (text[4] - '0') * 10 + (text[5] - '0');
    if (hours > 14 || minutes > 59) return std::nullopt;
    const int total = hours * 60 + minutes;
    // -05:30 gives 5 * 60 + 30 = 330, negated to -330.
    return text[0] == '-' ? -total : total;
}

}  // namespace

std::optional<ExifCaptureTime> readExifCaptureTime(const TiffBytes& bytes) {
    const std::string header = bytes(0, 8);
    if (header.size() != 8) return std::nullopt;
    bool bigEndian = false;
    if (header.starts_with(std::string_view("II*\0", 4))) {
        bigEndian = false;
    } else if (header.starts_with(std::string_view("MM\0*", 4))) {
        bigEndian = true;
    } else {
        return std::nullopt;
    }
    const TiffReader reader(bytes, bigEndian);
    const auto firstIfd = reader.number(4, 4);
    if (!firstIfd) return std::nullopt;
    std::optional<uint32_t> exifIfd;
    reader.forEachEntry(*firstIfd, [&](uint16_t tag, uint16_t type, uint64_t entry) {
        // If IFD0 lists the pointer more than once, the last such entry decides.
        if (tag == kExifIfdPointer && (type == kLong || type == 13 /* IFD */)) exifIfd = reader.number(entry + 8, 4);
    });
    if (!exifIfd) return std::nullopt;
    ExifCaptureTime time;
    reader.forEachEntry(*exifIfd, [&](uint16_t tag, uint16_t type, uint64_t entry) {
        if (type != kAscii) return;
        if (tag == kDateTimeOriginal) time.dateTime = reader.text(entry);
        if (tag == kOffsetTimeOriginal) time.offsetMinutes = offsetMinutesOf(reader.text(entry));
    });
    // An offset alone is not enough; without DateTimeOriginal the result is nothing.
    if (time.dateTime.empty()) return std::nullopt;
    return time;
}

std::optional<ExifCaptureTime> exifCaptureTimeOfBlock(std::string_view block) {
    // HEIF writers put a 4-byte offset before the lead; some blocks have no lead at all.
    const size_t lead = block.substr(0, 16).find(std::string_view("Exif\0\0", 6));
    // Dropping everything through the lead makes offset 0 the TIFF header that the structure's
    // offsets count from.
    if (lead != std::string_view::npos) block.remove_prefix(lead + 6);
    return readExifCaptureTime([block](uint64_t offset, size_t length) -> std::string {
        // substr clamps the length, so a read near the end gives what remains.
        if (offset >= block.size()) return {};
        return std::string(block.substr(offset, length));
    });
}

std::optional<ExifCaptureTime> exifCaptureTimeOfTiff(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting on a FIFO; fd closes the descriptor once the parse
    // returns.
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) return std::nullopt;
    return readExifCaptureTime([&fd](uint64_t offset, size_t length) -> std::string {
        std::string buffer(length, '\0');
        const ssize_t got = ::pread(fd.get(), buffer.data(), length, static_cast<off_t>(offset));
        // A failed or short read gives fewer bytes, which the reader treats as data past the end.
        buffer.resize(got > 0 ? static_cast<size_t>(got) : 0);
        return buffer;
    });
}

}  // namespace core
