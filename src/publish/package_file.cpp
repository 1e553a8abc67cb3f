#include "publish/package_file.h"

#include "app/file_copy.h"
#include "app/little_endian.h"
#include "app/text.h"
#include "app/unique_fd.h"
#include "app/write_all.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <utility>

namespace core {

namespace {

namespace fs = std::filesystem;

// The package, opened for one record at its end. A record that cannot be
// completed is cut off again, so that the package keeps ending on a record
// boundary. (Not O_APPEND: copy_file_range refuses such a target.)
class PackageAppender {
public:
    explicit PackageAppender(const fs::path& package)
        : m_fd(::open(package.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) {
        m_recordStart = m_fd.valid() ? ::lseek(m_fd.get(), 0, SEEK_END) : -1;
        if (m_recordStart < 0) m_fd.reset();
    }
    bool valid() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    bool write(std::string_view bytes) { return writeAll(m_fd.get(), bytes.data(), bytes.size()); }
    void discardRecord() {
        if (::ftruncate(m_fd.get(), m_recordStart) != 0) {
            // Nothing more can be done; the next record still starts at the end.
        }
    }
    bool close() { return m_fd.reset(); }

private:
    UniqueFd m_fd;
    off_t m_recordStart = 0;
};

}  // namespace

std::string packageRecordHead(const std::string& name, uint32_t size) {
    std::string head;
    head.reserve(8 + name.size());
    appendU32(head, static_cast<uint32_t>(name.size()));
    head += name;
    appendU32(head, size);
    return head;
}

namespace {

std::string recordHead(const std::string& name, uint32_t size) { return packageRecordHead(name, size); }

bool leaveOut(PackageReport& report, const fs::path& relativePath, bool isFolder, LeftOutReason reason) {
    const std::string name = packageEntryName(relativePath, isFolder);
    report.leftOut.push_back({cp1252ToUtf16(name), reason});
    return false;
}

bool appendFolderRecord(const fs::path& relativePath, const fs::path& package, PackageReport& report) {
    PackageAppender out(package);
    if (!out.valid()) return leaveOut(report, relativePath, true, LeftOutReason::WriteFailed);
    if (!out.write(recordHead(packageEntryName(relativePath, /*isFolder=*/true), kFolderSizeMark))) {
        out.discardRecord();
        return leaveOut(report, relativePath, true, LeftOutReason::WriteFailed);
    }
    if (!out.close()) return leaveOut(report, relativePath, true, LeftOutReason::WriteFailed);
    return true;
}

bool appendFileRecord(const fs::path& full, const fs::path& relativePath, const fs::path& package,
                      PackageReport& report) {
    // The source is opened before anything is written, so an unreadable file
    // leaves no half record behind. O_NONBLOCK keeps a pipe from blocking us.
    UniqueFd source(::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!source.valid() || ::fstat(source.get(), &info) != 0) {
        return leaveOut(report, relativePath, false, LeftOutReason::Unreadable);
    }
    if (!S_ISREG(info.st_mode)) return leaveOut(report, relativePath, false, LeftOutReason::NotRegular);
    // 0xFFFFFFFF is the folder mark, so the largest file the format can hold is one byte less.
    if (info.st_size >= static_cast<off_t>(kFolderSizeMark)) {
        return leaveOut(report, relativePath, false, LeftOutReason::TooLarge);
    }
    const uint32_t size = static_cast<uint32_t>(info.st_size);

    PackageAppender out(package);
    if (!out.valid()) return leaveOut(report, relativePath, false, LeftOutReason::WriteFailed);
    if (!out.write(recordHead(packageEntryName(relativePath, /*isFolder=*/false), size))) {
        out.discardRecord();
        return leaveOut(report, relativePath, false, LeftOutReason::WriteFailed);
    }
    // Exactly `size` bytes follow the head: a file that grows meanwhile is cut
    // at its size, one that shrinks or fails to read loses its record. The
    // data is copied inside the kernel, which never brings it through our memory.
    const CopyOutcome copied = copyFileData(source.get(), 0, size, out.fd());
    if (copied != CopyOutcome::Copied) {
        out.discardRecord();
        return leaveOut(report, relativePath, false,
                        copied == CopyOutcome::SourceEnded ? LeftOutReason::Unreadable : LeftOutReason::WriteFailed);
    }
    if (!out.close()) return leaveOut(report, relativePath, false, LeftOutReason::WriteFailed);
    return true;
}

using FolderId = std::pair<dev_t, ino_t>;

// Walks the entries below base/relativeFolder in package order: `visit`
// (relative path) is called for every entry and says, for a folder, whether
// its contents follow; `skip` (relative path, is folder, reason) for every
// entry that gets no record whatever the visit would do. Links are followed:
// a linked file or folder counts like a real one.
template <typename Visit, typename Skip>
void walkEntriesBelow(const fs::path& base, const fs::path& relativeFolder, std::set<FolderId>& ancestors,
                      Visit& visit, Skip& skip) {
    std::error_code ec;
    fs::directory_iterator listing(base / relativeFolder, ec);
    for (; !ec && listing != fs::directory_iterator(); listing.increment(ec)) {
        const fs::path relative = relativeFolder / listing->path().filename();
        if (listing->path().filename().native().find('\\') != std::string::npos) {
            // The server would split such a name into folders that have no record.
            skip(relative, false, LeftOutReason::BackslashName);
            continue;
        }
        struct stat info {};
        const bool isFolder = ::stat(listing->path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        if (!isFolder) {
            visit(relative);
            continue;
        }
        const FolderId id{info.st_dev, info.st_ino};
        if (ancestors.contains(id)) {
            skip(relative, true, LeftOutReason::LinkLoop);
            continue;
        }
        if (!visit(relative)) continue;
        ancestors.insert(id);
        walkEntriesBelow(base, relative, ancestors, visit, skip);
        ancestors.erase(id);
    }
}

std::set<FolderId> folderChain(const fs::path& base, const fs::path& relativeFolder) {
    std::set<FolderId> chain;
    fs::path folder = base;
    auto add = [&chain](const fs::path& path) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) chain.insert({info.st_dev, info.st_ino});
    };
    add(folder);
    for (const fs::path& part : relativeFolder) {
        if (part.empty()) continue;
        folder /= part;
        add(folder);
    }
    return chain;
}

}  // namespace

fs::path packagePathFor(const fs::path& galleryFolder) {
    // "ToWeb/." or "." name the folder too; taken literally they would put
    // the package inside the folder it packs.
    std::error_code ec;
    fs::path folder = fs::absolute(galleryFolder, ec);
    if (ec) folder = galleryFolder;
    folder = folder.lexically_normal();
    while (!folder.empty() && !folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
    folder += ".pkg";
    return folder;
}

std::string packageEntryName(const fs::path& relativePath, bool isFolder) {
    std::u16string name;
    for (const fs::path& part : relativePath) {
        if (part.empty() || part == ".") continue;
        if (!name.empty()) name += u'\\';
        name += fromPath(part);
    }
    if (isFolder) name += u'\\';
    return utf16ToCp1252(name);
}

PackageReport writePackage(const fs::path& galleryFolder, const fs::path& package, const StopFlag* stop) {
    PackageReport report;
    if (::unlink(package.c_str()) != 0 && errno != ENOENT) {
        report.written = false;
        return report;
    }
    appendFolderEntries(galleryFolder, fs::path(), package, report, stop);
    if (stop && stop->load()) return report;
    // Nothing to pack still makes a package, which tells the server so.
    if (!UniqueFd(::open(package.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)).valid()) report.written = false;
    return report;
}

void appendFolderEntries(const fs::path& base, const fs::path& relativeFolder, const fs::path& package,
                         PackageReport& report, const StopFlag* stop) {
    std::set<FolderId> ancestors = folderChain(base, relativeFolder);
    auto append = [&](const fs::path& relative) {
        if (stop && stop->load()) return false;
        return appendEntry(base, relative, package, report);
    };
    auto skip = [&](const fs::path& relative, bool isFolder, LeftOutReason reason) {
        leaveOut(report, relative, isFolder, reason);
    };
    walkEntriesBelow(base, relativeFolder, ancestors, append, skip);
}

int64_t packageSizeOf(const fs::path& galleryFolder) {
    std::set<FolderId> ancestors = folderChain(galleryFolder, fs::path());
    int64_t total = 0;
    auto measure = [&](const fs::path& relative) {
        struct stat info {};
        if (::stat((galleryFolder / relative).c_str(), &info) != 0) return false;
        const bool isFolder = S_ISDIR(info.st_mode);
        if (!isFolder && (!S_ISREG(info.st_mode) || info.st_size >= static_cast<off_t>(kFolderSizeMark))) {
            return false;  // left out of the package
        }
        total += static_cast<int64_t>(recordHead(packageEntryName(relative, isFolder), 0).size());
        if (!isFolder) total += info.st_size;
        return isFolder;
    };
    auto ignore = [](const fs::path&, bool, LeftOutReason) {};
    walkEntriesBelow(galleryFolder, fs::path(), ancestors, measure, ignore);
    return total;
}

bool appendEntry(const fs::path& base, const fs::path& relativePath, const fs::path& package,
                 PackageReport& report) {
    const fs::path full = base / relativePath;
    struct stat info {};
    if (::stat(full.c_str(), &info) != 0) return leaveOut(report, relativePath, false, LeftOutReason::Unreadable);
    if (S_ISDIR(info.st_mode)) return appendFolderRecord(relativePath, package, report);
    return appendFileRecord(full, relativePath, package, report);
}

bool appendDataRecord(const fs::path& package, const std::string& name, std::string_view data) {
    PackageAppender out(package);
    if (!out.valid()) return false;
    if (!out.write(recordHead(name, static_cast<uint32_t>(data.size()))) || !out.write(data)) {
        out.discardRecord();
        return false;
    }
    return out.close();
}

void forEachPackageEntry(const fs::path& galleryFolder, const PackageEntryVisit& visit, const PackageEntrySkip& skip) {
    std::set<FolderId> ancestors = folderChain(galleryFolder, fs::path());
    auto visitEntry = [&](const fs::path& relative) {
        struct stat info {};
        if (::stat((galleryFolder / relative).c_str(), &info) != 0) {
            skip(relative, false, LeftOutReason::Unreadable);
            return false;
        }
        return visit(relative, S_ISDIR(info.st_mode));
    };
    auto skipEntry = [&](const fs::path& relative, bool isFolder, LeftOutReason reason) { skip(relative, isFolder, reason); };
    walkEntriesBelow(galleryFolder, fs::path(), ancestors, visitEntry, skipEntry);
}

std::u16string describe(LeftOutReason reason) {
    switch (reason) {
    case LeftOutReason::Unreadable: return u"cannot be read";
    case LeftOutReason::TooLarge: return u"is 4 GiB or larger, which a package cannot hold";
    case LeftOutReason::NotRegular: return u"is not a regular file";
    case LeftOutReason::LinkLoop: return u"links back to a folder that holds it";
    case LeftOutReason::BackslashName: return u"has a backslash in its name, which packages use between folders";
    case LeftOutReason::WriteFailed: return u"could not be written to the package";
    }
    return u"left out";
}

}  // namespace core
