/*
 * Validates an uploaded package as a run of records, each a 4-byte little-endian name length, the
 * name, a 4-byte little-endian size, then that many data bytes unless the size is the folder mark.
 * checkPackage walks the records through a PackageReader, so the same loop serves a byte buffer
 * (checkPackageBytes) and an open file read with pread (checkPackageFile). Each record's name
 * becomes a slash-separated UTF-8 path through safeRelativePath, then is checked against the paths
 * seen before it for depth, duplicates and files used as folders. The first problem ends the walk
 * and leaves the result with no entries.
 */
#include "server/package_check.h"

#include "app/little_endian.h"
#include "app/text.h"
#include "app/unique_fd.h"
#include "publish/package_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>

namespace server {

namespace {

constexpr size_t kMaxComponentBytes = 255;  // a file name on Linux file systems

// C0 controls below 0x20 (tab included), DEL and the C1 range 0x80–0x9F all count as control
// units.
bool isControl(char16_t unit) { return unit < 0x20 || (unit >= 0x7F && unit < 0xA0); }

// Only a–z change, so device names match without case while every other byte stays as it is.
std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// CON, PRN, AUX, NUL, COM1..9 and LPT1..9, also with an extension ("nul.txt").
bool isWindowsDeviceName(std::string_view component) {
    // The stem is everything before the first dot; with no dot, find gives npos and substr keeps
    // the whole name, so "nul.txt" and "NUL" both give "NUL".
    const std::string stem = upperAscii(component.substr(0, component.find('.')));
    static constexpr std::array<std::string_view, 4> kPlain = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    // Only one digit from 1 to 9 counts, so "COM0" and "COM10" pass as ordinary names.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Stores the reason and returns an empty result, so a caller refuses in a single return statement.
std::optional<std::string> refuse(std::string& problem, std::string reason) {
    problem = std::move(reason);
    return std::nullopt;
}

// Why a character cannot stand in a name; null when it can.
const char* characterProblem(char16_t unit) {
    if (unit == 0) return "a NUL in a name";
    if (isControl(unit)) return "a control character in a name";
    // A backslash is not refused here: it separates the package's components, and safeRelativePath
    // splits on it afterwards.
    if (unit == u'/') return "a \"/\" in a name";
    if (unit == u':') return "a drive or stream (\":\") in a name";
    if (unit == u'<' || unit == u'>' || unit == u'"' || unit == u'|' || unit == u'?' || unit == u'*') {
        return "a character Windows does not allow in file names";
    }
    return nullptr;
}

// Why one folder or file name of a path cannot be used; null when it can.
const char* componentProblem(const std::string& component) {
    // An empty component comes from two backslashes in a row.
    if (component.empty()) return "an empty folder name (\\\\)";
    if (component == "." || component == "..") return "\".\" or \"..\" in a name";
    // Windows drops a trailing dot or space, so "a." would land on the same file as "a".
    if (component.back() == '.' || component.back() == ' ') return "a name ending with a dot or a space";
    if (isWindowsDeviceName(component)) return "a device name (CON, NUL, COM1, ...)";
    // The limit is on UTF-8 bytes after conversion, so 255 characters can exceed it when some need
    // more than one byte.
    if (component.size() > kMaxComponentBytes) return "a name part longer than 255 bytes";
    return nullptr;
}

// A record's name and size as read from the package.
struct RecordHead {
    std::string name;
    uint32_t size = 0;
};

// Reads the head of the record at `at` and moves `at` past it; the reason
// when the package cannot hold such a record.
std::optional<std::string> readRecordHead(const PackageReader& read, uint64_t packageLength,
                                          const PackageLimits& limits, uint64_t& at, RecordHead& head) {
    char word[4];
    // Comparing the bytes left instead of computing at + 4 cannot overflow, and packageLength - at
    // cannot wrap because checkPackage calls this only while at < packageLength.
    if (packageLength - at < 4 || !read(at, word, 4)) return "a record cut off in its name length";
    const uint32_t nameLength = static_cast<uint32_t>(core::loadLittleEndian(word, 4));
    at += 4;
    if (nameLength == 0) return "a record without a name";
    // Checked before resize, so a declared length can never make the server allocate more than
    // maxNameBytes for a name.
    if (nameLength > limits.maxNameBytes) return "a name longer than the server accepts";
    // The name and the 4-byte size must both fit in what is left; nameLength is widened to 64 bits
    // before 4 is added.
    if (packageLength - at < uint64_t{nameLength} + 4) return "a record cut off in its name or size";
    head.name.resize(nameLength);
    if (!read(at, head.name.data(), nameLength) || !read(at + nameLength, word, 4)) {
        return "the package cannot be read";
    }
    // Leaves `at` on the first data byte of a file, which checkPackage stores as the entry's
    // dataOffset.
    at += nameLength + 4;
    head.size = static_cast<uint32_t>(core::loadLittleEndian(word, 4));
    const bool isFolder = head.size == core::kFolderSizeMark;
    // A folder carries no data, so its mark is never taken as a length; for a file, 10 bytes left
    // and a size of 12 is refused.
    if (!isFolder && packageLength - at < head.size) return "a file size that points past the end of the package";
    return std::nullopt;
}

// Every path seen so far and whether it is a folder.
using SeenPaths = std::map<std::string, bool, std::less<>>;

// Why `path` cannot join the paths seen before it: too deep, twice, or below
// a file; nothing when it can.
std::optional<std::string> placementProblem(const SeenPaths& seen, const std::string& path,
                                            const PackageLimits& limits) {
    // Depth counts components: "a/b/c" has two slashes, so depth 3, refused when maxDepth is 2.
    if (static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1 > limits.maxDepth) {
        return "folders nested too deep";
    }
    if (seen.contains(path)) return "the same name twice: " + path;
    // Each slash ends one parent prefix: for "a/b/c" it checks "a" and then "a/b". A parent with
    // no record of its own passes.
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const auto parent = seen.find(std::string_view(path).substr(0, slash));
        if (parent != seen.end() && !parent->second) return "a file used as a folder: " + parent->first;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> safeRelativePath(std::string_view packageName, bool isFolder, std::string& problem) {
    const std::u16string name = core::cp1252ToUtf16(packageName);
    std::u16string_view rest = name;
    if (isFolder) {
        if (!rest.ends_with(u'\\')) return refuse(problem, "a folder record whose name does not end with \\");
        rest.remove_suffix(1);
    } else if (rest.ends_with(u'\\')) {
        return refuse(problem, "a file record whose name ends with \\");
    }
    if (rest.empty()) return refuse(problem, "an empty name");
    if (rest.front() == u'\\') return refuse(problem, "a name that starts at the root");
    for (char16_t unit : rest) {
        if (const char* why = characterProblem(unit)) return refuse(problem, why);
    }
    std::string path;
    size_t start = 0;
    while (start <= rest.size()) {
        const size_t end = std::min(rest.find(u'\\', start), rest.size());
        const std::string component = core::utf16ToUtf8(rest.substr(start, end - start));
        if (const char* why = componentProblem(component)) return refuse(problem, why);
        if (!path.empty()) path += '/';
        path += component;
        start = end + 1;
    }
    return path;
}

PackageCheck checkPackage(const PackageReader& read, uint64_t packageLength, const PackageLimits& limits) {
    PackageCheck check;
    // Clearing entries means a refused package never hands back the entries checked before the
    // problem.
    auto fail = [&check](std::string reason) {
        check.entries.clear();
        check.problem = std::move(reason);
        return std::move(check);
    };
    // An empty package holds no record at all, so it is refused here rather than passing as a
    // package with no entries.
    if (packageLength == 0) return fail("the package is empty");

    // Refuses duplicates and files that would have to be folders too.
    SeenPaths seen;
    RecordHead head;
    uint64_t at = 0;
    // Each pass consumes one record head and skips its data; every size was checked against the
    // bytes left, so a sound package ends with `at` exactly at packageLength.
    while (at < packageLength) {
        // Checked before each record is read, so at most maxEntries entries are ever kept.
        if (check.entries.size() >= limits.maxEntries) return fail("too many entries");
        if (auto problem = readRecordHead(read, packageLength, limits, at, head)) return fail(std::move(*problem));
        const bool isFolder = head.size == core::kFolderSizeMark;
        std::string problem;
        std::optional<std::string> path = safeRelativePath(head.name, isFolder, problem);
        // Only record heads are read by this loop; file data bytes are skipped, never read.
        if (!path) return fail(problem);
        if (auto misplaced = placementProblem(seen, *path, limits)) return fail(std::move(*misplaced));
        // Recorded only after all checks pass, so a refused path never affects later lookups.
        seen.emplace(*path, isFolder);
        // A folder's entry gets size 0, not the folder mark its record carries.
        check.entries.push_back({std::move(*path), isFolder, at, isFolder ? 0 : head.size});
        if (!isFolder) at += head.size;
    }
    return check;
}

PackageCheck checkPackageBytes(std::string_view bytes, const PackageLimits& limits) {
    const PackageReader read = [bytes](uint64_t offset, char* out, size_t length) {
        // Compares length with the bytes left after offset instead of adding offset + length, so a
        // huge offset cannot wrap around.
        if (offset > bytes.size() || bytes.size() - offset < length) return false;
        std::memcpy(out, bytes.data() + offset, length);
        return true;
    };
    return checkPackage(read, bytes.size(), limits);
}

PackageCheck checkPackageFile(const std::filesystem::path& package, const PackageLimits& limits) {
    // O_NOFOLLOW refuses a symbolic link as the last path component, and fstat on the open
    // descriptor checks the same file that is then read; S_ISREG turns away folders, devices and
    // pipes.
    core::UniqueFd fd(::open(package.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info {};
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        PackageCheck check;
        check.problem = "the package cannot be opened";
        return check;
    }
    const PackageReader read = [&fd](uint64_t offset, char* out, size_t length) {
        return readExactly(fd.get(), offset, out, length);
    };
    // The length comes from fstat at open time; if the file is shorter when read, readExactly
    // returns false and the record is refused.
    return checkPackage(read, static_cast<uint64_t>(info.st_size), limits);
}

bool readExactly(int fd, uint64_t offset, char* out, size_t length) {
    while (length > 0) {
        const ssize_t got = ::pread(fd, out, length, static_cast<off_t>(offset));
        // EINTR retries the same read; a result of 0 means the file ended before `length` bytes
        // arrived.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        offset += static_cast<uint64_t>(got);
        length -= static_cast<size_t>(got);
    }
    return true;
}

}  // namespace server
