/*
 * Publishes galleries on disk and writes the pages that list them. publishGallery fills a fresh
 * staging folder through the caller's fill and writes the gallery's ".info" record. It then swaps
 * the staged folder into the account's pages, in one step where the file system can exchange
 * folders, and rewrites the account index from readGalleries. Records are "key=value" files read
 * back by readGalleryRecord, and every page and record goes through replaceFile, which renames a
 * finished temporary file over the old one. restoreInterruptedSwaps undoes what a killed fallback
 * swap left aside.
 */
#include "server/gallery_site.h"

#include "app/unique_fd.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace server {

namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxFolderName = 64;

// Escaping these five characters lets a name go into both page text and quoted attributes.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Folder and picture names are safe already; encode what a URL path cannot hold as it is.
std::string urlPath(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            // Each other byte becomes '%' plus two upper-case hex digits. A space, 0x20, gives
            // "%20", since 0x20 >> 4 is 2 and 0x20 & 15 is 0.
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
    }
    return out;
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string oneLine(std::string text) {
    // A line break in a name would start a new "key=value" line in the record, so breaks become
    // spaces.
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

std::string uniqueSuffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // The counter separates calls within a process, and the pid and random part separate
    // processes, so temporary and staging names do not collide.
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(random());
}

// Exchanges two folders in one step; false when the file system cannot.
bool exchangeFolders(const fs::path& a, const fs::path& b) {
    // RENAME_EXCHANGE swaps both paths in one rename, so a visitor sees either the old gallery or
    // the new one, never neither.
    return ::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

bool syncFolder(const fs::path& folder) {
    // Syncing the parent folder makes the rename itself durable, not only the files inside.
    core::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.valid() && ::fsync(fd.get()) == 0;
}

// Moves the unpacked gallery into place; the older version ends up in
// `staged` for the caller to remove.
bool swapIn(const fs::path& staged, const fs::path& target, std::string& error) {
    std::error_code ec;
    if (!fs::exists(target, ec)) {
        // On a first publish nothing stands at the target, so a plain rename places the gallery.
        fs::rename(staged, target, ec);
    } else if (!exchangeFolders(staged, target)) {
        // A file system without atomic exchange: move the old one aside first,
        // beside its place, where the next start finds it if the server is
        // killed in between. Visitors may miss the gallery for a moment, but
        // never see a mix.
        const fs::path aside = target.string() + ".old";
        fs::rename(target, aside, ec);
        if (!ec) fs::rename(staged, target, ec);
        if (ec) {
            std::error_code ignored;
            // The old version is put back only when the gallery's place is empty, so a new gallery
            // that did arrive is not overwritten.
            if (!fs::exists(target, ignored)) fs::rename(aside, target, ignored);
        } else {
            // Moving the old version into `staged` lets the caller delete it together with the
            // staging folder.
            fs::rename(aside, staged, ec);
            ec.clear();  // the new gallery stands; a leftover ".old" is removed at the next start
        }
    }
    if (ec) {
        error = "cannot move the gallery into place: " + ec.message();
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

std::string pageHead(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           htmlEscape(title) +
           "</title>\n<style>\n"
           "body{font-family:sans-serif;margin:2rem auto;max-width:60rem;padding:0 1rem;color:#222}\n"
           "ul{list-style:none;padding:0;display:grid;grid-template-columns:repeat(auto-fill,minmax(12rem,1fr));gap:1rem}\n"
           "li a{display:block;text-decoration:none;color:inherit;border:1px solid #ddd;border-radius:6px;padding:.5rem}\n"
           "li a:hover,li a:focus{border-color:#666}\n"
           "img{display:block;width:100%;height:9rem;object-fit:cover;background:#eee;margin-bottom:.4rem}\n"
           "</style>\n</head>\n<body>\n<h1>" +
           htmlEscape(title) + "</h1>\n";
}

}  // namespace

// Lower-cases ASCII letters and turns each run of other bytes into one '-'. For example, "Summer,
// Beach!" gives "summer-beach": ", " becomes one '-', and the '-' left by '!' is trimmed.
std::string safeFolderName(std::string_view utf8) {
    std::string name;
    for (char c : utf8) {
        const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_') {
            name += lower;
        } else if (!name.empty() && name.back() != '-') {
            name += '-';
        }
        // The name is cut at 64 characters; a trailing '-' left by the cut is trimmed below.
        if (name.size() >= kMaxFolderName) break;
    }
    while (!name.empty() && name.back() == '-') name.pop_back();
    // A name with no letter, digit or underscore, such as "!!!", falls back to "gallery".
    return name.empty() ? "gallery" : name;
}

std::string privateFolderName(const std::string& base) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string folder = base.substr(0, kMaxFolderName) + "-";
    // Twenty picks from 36 symbols give 20 × log2 36 ≈ 103 bits, so the folder name is hard to
    // guess.
    for (int i = 0; i < 20; ++i) folder += kLetters[random() % 36];  // about 103 bits
    return folder;
}

void measureFolder(const fs::path& folder, uint64_t& bytes, uint64_t& entries) {
    bytes = 0;
    entries = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders count as entries, but only regular files add bytes. An error ends the walk with
        // the totals counted so far.
        ++entries;
        if (it->is_regular_file(ec)) bytes += it->file_size(ec);
    }
}

void restoreInterruptedSwaps(const DataLayout& layout) {
    std::error_code ec;
    for (fs::directory_iterator account(layout.publicRoot(), ec); !ec && account != fs::directory_iterator();
         account.increment(ec)) {
        std::error_code inner;
        if (!account->is_directory(inner)) continue;
        for (fs::directory_iterator it(account->path(), inner); !inner && it != fs::directory_iterator();
             it.increment(inner)) {
            const fs::path aside = it->path();
            if (aside.extension() != ".old" || !it->is_directory()) continue;
            // "trip.old" gives the target "trip", because stem drops the ".old" extension.
            const fs::path target = aside.parent_path() / aside.stem();
            std::error_code step;
            // A standing target means the new gallery had arrived, so the aside copy is deleted.
            // Otherwise the old version goes back to its place.
            if (fs::exists(target, step)) {
                fs::remove_all(aside, step);
            } else {
                fs::rename(aside, target, step);
            }
        }
    }
}

std::string firstPicture(const PackageCheck& check) {
    std::string inSmall;
    std::string anywhere;
    for (const CheckedEntry& entry : check.entries) {
        const std::string lower = lowerAscii(entry.path);
        if (entry.isFolder || !(lower.ends_with(".jpg") || lower.ends_with(".jpeg"))) continue;
        if (anywhere.empty() || entry.path < anywhere) anywhere = entry.path;
        // The extension test ignores case, but the "p/" test does not. For "a.jpg", "p/b.JPG" and
        // "p/x/c.jpg" the result is "p/b.JPG", the only one directly in "p/"; without it, "a.jpg"
        // wins as the lowest path.
        const bool small = entry.path.starts_with("p/") && entry.path.find('/', 2) == std::string::npos;
        if (small && (inSmall.empty() || entry.path < inSmall)) inSmall = entry.path;
    }
    return inSmall.empty() ? anywhere : inSmall;
}

bool replaceFile(const fs::path& file, const std::string& content) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    // The temporary sits beside the target, so the rename stays within one file system and
    // replaces the file in one step.
    const fs::path temporary = file.string() + ".new-" + uniqueSuffix();
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        // Checking after the flush catches a failed write before the old file is replaced.
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, file, ec);
    // If the rename fails, the old file stays untouched and only the temporary is removed.
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

// One ".info" file: "key=value" lines; unknown keys are skipped.
GalleryRecord readGalleryRecord(const fs::path& file) {
    GalleryRecord record;
    // The folder comes from the file's name, not its contents, so "trip.info" always describes
    // folder "trip".
    record.folder = file.stem().string();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        // Splitting at the first '=' lets a value itself contain '='.
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "name") record.name = value;
        if (key == "identity") record.identity = value;
        if (key == "upload") record.uploadKey = value;
        if (key == "private") record.privateGallery = value == "1";
        if (key == "picture") record.picture = value;
        // A value that is not a number reads as 0.
        if (key == "bytes") record.bytes = std::strtoull(value.c_str(), nullptr, 10);
        if (key == "entries") record.entries = std::strtoull(value.c_str(), nullptr, 10);
    }
    return record;
}

std::vector<GalleryRecord> readGalleries(const DataLayout& layout, const std::string& account) {
    std::vector<GalleryRecord> records;
    std::error_code ec;
    for (fs::directory_iterator it(layout.galleryInfo(account), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (it->path().extension() != ".info") continue;
        GalleryRecord record = readGalleryRecord(it->path());
        // A record whose gallery folder has gone (removed by hand) is not published any more.
        const fs::path folder = layout.accountPages(account) / record.folder;
        std::error_code missing;
        if (!fs::is_directory(folder, missing)) continue;
        // A record with zero entries has its counts measured from the folder; the result is
        // returned but not written back.
        if (record.entries == 0) measureFolder(folder, record.bytes, record.entries);
        records.push_back(std::move(record));
    }
    // Sorting by folder gives pages and byte sums a stable order.
    std::sort(records.begin(), records.end(),
              [](const GalleryRecord& a, const GalleryRecord& b) { return a.folder < b.folder; });
    return records;
}

bool writeGalleryRecord(const DataLayout& layout, const std::string& account, const GalleryRecord& record) {
    std::ostringstream text;
    text << "name=" << oneLine(record.name) << "\nidentity=" << oneLine(record.identity)
         << "\nupload=" << record.uploadKey << "\nprivate=" << (record.privateGallery ? 1 : 0)
         << "\npicture=" << record.picture << "\nbytes=" << record.bytes << "\nentries=" << record.entries << "\n";
    return replaceFile(layout.galleryInfo(account) / (record.folder + ".info"), text.str());
}

bool writeAccountIndex(const DataLayout& layout, const std::string& account) {
    std::string page = pageHead("Galleries of " + account);
    page += "<p><a href=\"../\">All accounts</a></p>\n<ul>\n";
    for (const GalleryRecord& record : readGalleries(layout, account)) {
        // Private galleries are left out of the index but are still served at their folder.
        if (record.privateGallery) continue;
        // Links are relative to the account's index page.
        const std::string link = urlPath(record.folder) + "/";
        page += "<li><a href=\"" + link + "\">";
        if (!record.picture.empty()) page += "<img src=\"" + link + urlPath(record.picture) + "\" alt=\"\">";
        page += htmlEscape(record.name.empty() ? record.folder : record.name) + "</a></li>\n";
    }
    page += "</ul>\n</body>\n</html>\n";
    return replaceFile(layout.accountPages(account) / "index.html", page);
}

bool writeSiteIndex(const DataLayout& layout, const std::vector<std::string>& accounts) {
    std::string page = pageHead("Galleries");
    page += "<ul>\n";
    for (const std::string& account : accounts) {
        const auto records = readGalleries(layout, account);
        const auto shown = std::count_if(records.begin(), records.end(),
                                         [](const GalleryRecord& r) { return !r.privateGallery; });
        page += "<li><a href=\"" + urlPath(account) + "/\">" + htmlEscape(account) + "<br><small>" +
                std::to_string(shown) + (shown == 1 ? " gallery" : " galleries") + "</small></a></li>\n";
    }
    page += "</ul>\n</body>\n</html>\n";
    return replaceFile(layout.publicRoot() / "index.html", page);
}

PublishResult publishGallery(const DataLayout& layout, const std::string& account, const GalleryRecord& record,
                             const GalleryFill& fill, std::string& error) {
    std::error_code ec;
    // The account, folder and unique suffix keep staging names apart, even for publishes of the
    // same gallery at the same time.
    const fs::path staged = layout.staging() / (account + "-" + record.folder + "-" + uniqueSuffix());
    fs::create_directories(layout.staging(), ec);
    fs::create_directories(layout.accountPages(account), ec);
    if (!fs::create_directory(staged, ec)) {
        error = "cannot make " + staged.string() + ": " + ec.message();
        return PublishResult::CannotWrite;
    }
    const fs::path recordFile = layout.galleryInfo(account) / (record.folder + ".info");
    std::string olderRecord;
    {
        std::ifstream in(recordFile, std::ios::binary);
        // An empty string stands for no record here. It decides below whether a failed swap
        // deletes the record or restores it.
        olderRecord.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The record goes first: a gallery is never served without one. Should
    // the swap fail, the older record comes back (or goes, if there was none).
    bool placed = fill(staged, error);
    if (placed && !writeGalleryRecord(layout, account, record)) {
        error = "cannot write the gallery record of " + account + "/" + record.folder;
        placed = false;
    } else if (placed && !swapIn(staged, layout.accountPages(account) / record.folder, error)) {
        if (olderRecord.empty() ? !fs::remove(recordFile, ec) : !replaceFile(recordFile, olderRecord)) {
            error += "; the record of " + record.folder + " may not match its folder";
        }
        placed = false;
    }
    // Runs in every case: after success it holds the replaced version, after a failure the partial
    // unpack.
    fs::remove_all(staged, ec);  // what failed to unpack, or the replaced older version
    if (!placed) return PublishResult::CannotWrite;
    // An index failure is reported separately, because the gallery itself is already in place.
    if (!writeAccountIndex(layout, account)) {
        error = "cannot write the gallery index of " + account;
        return PublishResult::IndexFailed;
    }
    return PublishResult::Published;
}

}  // namespace server
