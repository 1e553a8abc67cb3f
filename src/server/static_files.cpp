#include "server/static_files.h"

#include "app/unique_fd.h"
#include "server/text_compression.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace server {

namespace {

using core::UniqueFd;

constexpr size_t kSendChunk = 64 * 1024;
// Text files in this range of sizes go compressed to browsers that take gzip:
// smaller ones gain nothing, larger ones would be held whole in memory.
constexpr size_t kCompressFrom = 512;
constexpr size_t kCompressUpTo = 8 * 1024 * 1024;
// The compressed forms kept for the next visitors, in all.
constexpr size_t kCompressedBodiesBudget = 32 * 1024 * 1024;

// A download name longer than this is not taken (file systems hold 255 bytes).
constexpr size_t kMaxDownloadName = 255;

constexpr const char* kGalleryPolicy = "sandbox allow-scripts allow-popups allow-downloads";
constexpr const char* kIndexPolicy = "frame-ancestors 'none'";

std::optional<size_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<size_t>(std::stoull(std::string(text)));
}

// Gallery files lie two or more levels down: /<account>/<gallery>/...; the
// site's and the accounts' index pages above them.
bool isGalleryPath(const std::vector<std::string>& parts) {
    return parts.size() >= 2 && !(parts.size() == 2 && parts[1] == "index.html");
}

void setIsolationHeaders(httplib::Response& response, bool gallery) {
    response.set_header("X-Content-Type-Options", "nosniff");
    if (gallery) {
        response.set_header("Content-Security-Policy", kGalleryPolicy);
    } else {
        response.set_header("Content-Security-Policy", kIndexPolicy);
        response.set_header("X-Frame-Options", "DENY");
    }
}

std::string lowerAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::string httpDate(time_t when) {
    char text[64];
    struct tm parts {};
    gmtime_r(&when, &parts);
    strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

void plainAnswer(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

// The parts of a decoded request path; nothing for "." or ".." parts or bytes a
// file name cannot hold.
std::optional<std::vector<std::string>> pathParts(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 1;
    while (start <= path.size()) {
        const size_t end = std::min(path.find('/', start), path.size());
        std::string part = path.substr(start, end - start);
        if (part == "." || part == ".." || part.find('\0') != std::string::npos) return std::nullopt;
        if (!part.empty()) parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

// Opens root/parts... step by step, never through a link.
UniqueFd openBelow(const std::filesystem::path& root, const std::vector<std::string>& parts) {
    UniqueFd current(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const std::string& part : parts) {
        if (!current.valid()) break;
        current = UniqueFd(::openat(current.get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    }
    return current;
}

// The whole of an open file of `length` bytes; nothing if it cannot be read.
std::optional<std::string> readWhole(int fd, size_t length) {
    std::string data(length, '\0');
    size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, data.data() + done, length - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        done += static_cast<size_t>(got);
    }
    return data;
}

// The gzip form of the open text file, compressed once for all the visitors
// of its present content (`etag` names it, and `device` the file system).
std::shared_ptr<const std::string> compressedBody(int fd, size_t length, dev_t device, const std::string& etag) {
    static CompressedBodies kept(kCompressedBodiesBudget);
    const std::string key = std::to_string(device) + ":" + etag;
    if (auto body = kept.find(key)) return body;
    const auto whole = readWhole(fd, length);
    if (!whole) return nullptr;
    auto packed = gzipCompress(*whole);
    if (!packed) return nullptr;
    auto body = std::make_shared<const std::string>(std::move(*packed));
    kept.keep(key, body);
    return body;
}

}  // namespace

std::string contentTypeFor(const std::string& fileName) {
    static const std::map<std::string, std::string> kTypes = {
        {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".json", "application/json"}, {".txt", "text/plain; charset=utf-8"},
        {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"}, {".gif", "image/gif"},
        {".svg", "image/svg+xml"}, {".webp", "image/webp"}, {".ico", "image/vnd.microsoft.icon"},
        {".bmp", "image/bmp"}, {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".webm", "video/webm"},
        {".flv", "video/x-flv"}, {".mov", "video/quicktime"}, {".avi", "video/x-msvideo"},
        {".mpg", "video/mpeg"}, {".mpeg", "video/mpeg"}, {".swf", "application/x-shockwave-flash"},
        {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"}, {".xml", "application/xml"},
    };
    const std::string extension = lowerAscii(std::filesystem::path(fileName).extension().string());
    const auto found = kTypes.find(extension);
    return found == kTypes.end() ? "application/octet-stream" : found->second;
}

RangeChoice chooseRange(std::string_view header, size_t fileLength) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit) || header.find(',') != std::string_view::npos) return {};
    std::string_view spec = header.substr(kUnit.size());
    while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
    while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
    const size_t dash = spec.find('-');
    if (dash == std::string_view::npos) return {};
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);
    if (firstText.empty()) {  // "-N": the last N bytes
        const auto suffix = decimal(lastText);
        if (!suffix) return {};
        if (*suffix == 0 || fileLength == 0) return {RangeAnswer::Unsatisfiable};
        const size_t length = std::min(*suffix, fileLength);
        return {RangeAnswer::Part, fileLength - length, length};
    }
    const auto first = decimal(firstText);
    const auto last = lastText.empty() ? std::optional<size_t>(SIZE_MAX) : decimal(lastText);
    if (!first || !last || *last < *first) return {};
    if (*first >= fileLength) return {RangeAnswer::Unsatisfiable};
    const size_t end = std::min(*last, fileLength - 1);
    return {RangeAnswer::Part, *first, end - *first + 1};
}

namespace {

// The file a request names, open, with its status and the name its type is
// taken from; a folder's address ending in "/" gives its index page.
struct OpenedFile {
    std::shared_ptr<UniqueFd> fd;
    struct stat info {};
    std::string name;
};

// Opens the requested file, or answers the request (an error, or the
// redirect of a folder's address that lacks its final "/").
std::optional<OpenedFile> openRequested(const std::filesystem::path& publicRoot, const std::vector<std::string>& parts,
                                        const httplib::Request& request, httplib::Response& response) {
    OpenedFile file{std::make_shared<UniqueFd>(openBelow(publicRoot, parts)), {}, parts.empty() ? "" : parts.back()};
    if (!file.fd->valid() || ::fstat(file.fd->get(), &file.info) != 0) {
        plainAnswer(response, 404, "Not found");
        return std::nullopt;
    }
    if (S_ISDIR(file.info.st_mode)) {
        if (!request.path.ends_with('/')) {
            // Built from the parts, so the target starts with exactly one "/"
            // ("//host" would send the visitor to another site).
            std::string target = "/";
            for (const std::string& part : parts) target += part + "/";
            response.set_redirect(target, 301);
            return std::nullopt;
        }
        *file.fd = UniqueFd(::openat(file.fd->get(), "index.html", O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        file.name = "index.html";
        if (!file.fd->valid() || ::fstat(file.fd->get(), &file.info) != 0) file.info.st_mode = 0;
    }
    if (!S_ISREG(file.info.st_mode)) {
        plainAnswer(response, 404, "Not found");
        return std::nullopt;
    }
    return file;
}

void answerCompressed(const OpenedFile& file, const std::string& etag, const std::string& contentType,
                      httplib::Response& response) {
    const auto body = compressedBody(file.fd->get(), static_cast<size_t>(file.info.st_size), file.info.st_dev, etag);
    if (!body) return plainAnswer(response, 500, "Cannot read the file");
    response.status = 200;
    response.set_header("Content-Encoding", "gzip");
    // Given as a provider of known length: the HTTP library would
    // compress a plain body of a text type once more.
    response.set_content_provider(body->size(), contentType,
                                  [body](size_t offset, size_t wanted, httplib::DataSink& sink) {
                                      return sink.write(body->data() + offset, std::min(wanted, body->size() - offset));
                                  });
}

// The file's own bytes, whole or the one range asked for.
void answerBytes(const OpenedFile& file, const std::string& etag, const std::string& contentType,
                 const httplib::Request& request, httplib::Response& response) {
    const auto length = static_cast<size_t>(file.info.st_size);
    RangeChoice range;
    const std::string ifRange = request.get_header_value("If-Range");
    if (ifRange.empty() || ifRange == etag) range = chooseRange(request.get_header_value("Range"), length);
    if (range.answer == RangeAnswer::Unsatisfiable) {
        response.status = 416;
        response.set_header("Content-Range", "bytes */" + std::to_string(length));
        return;
    }
    if (range.answer == RangeAnswer::Whole) range = {RangeAnswer::Whole, 0, length};
    response.status = range.answer == RangeAnswer::Part ? 206 : 200;
    if (range.answer == RangeAnswer::Part) {
        response.set_header("Content-Range", "bytes " + std::to_string(range.first) + "-" +
                                                 std::to_string(range.first + range.length - 1) + "/" +
                                                 std::to_string(length));
    }
    if (range.length == 0) {
        response.set_content("", contentType);
        return;
    }
    // Read piece by piece from the open file: a replaced gallery does not
    // change what this response sends, and nothing is held whole in memory.
    response.set_content_provider(
        range.length, contentType,
        [fd = file.fd, start = range.first](size_t offset, size_t wanted, httplib::DataSink& sink) {
            std::vector<char> buffer(std::min(wanted, kSendChunk));
            const ssize_t got = ::pread(fd->get(), buffer.data(), buffer.size(), static_cast<off_t>(start + offset));
            if (got <= 0) return false;
            return sink.write(buffer.data(), static_cast<size_t>(got));
        });
}

}  // namespace

std::string downloadDisposition(std::string_view wantedName, std::string_view fileName) {
    std::string name = wantedName.size() <= kMaxDownloadName ? std::string(wantedName) : std::string();
    // A name is one file name of printable characters; anything else gives
    // way to the file's own name.
    const bool usable = !name.empty() && name != "." && name != ".." &&
                        std::none_of(name.begin(), name.end(), [](char c) {
                            const auto byte = static_cast<unsigned char>(c);
                            return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\';
                        });
    if (!usable) name = std::string(fileName);
    // The plain form for old clients holds ASCII only, quotes and "%" made
    // harmless; the UTF-8 form carries the name itself, percent-encoded.
    std::string plain;
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        plain += byte >= 0x80 || c == '"' || c == '%' ? '_' : c;
        if (std::isalnum(byte) || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
            encoded += c;
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0xF];
        }
    }
    return "attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

void serveStaticFile(const std::filesystem::path& publicRoot, const httplib::Request& request,
                     httplib::Response& response) {
    const auto parts = pathParts(request.path);
    if (!parts) return plainAnswer(response, 400, "Bad path");
    const std::optional<OpenedFile> file = openRequested(publicRoot, *parts, request, response);
    if (!file) return;

    const std::string contentType = contentTypeFor(file->name);
    const auto length = static_cast<size_t>(file->info.st_size);
    // A text file goes compressed, and then whole: a range always counts the
    // file's own bytes. The compressed form has an ETag of its own, so that a
    // cache never answers one form's validator with the other.
    const bool compressible = isCompressibleType(contentType);
    const bool compress = compressible && length >= kCompressFrom && length <= kCompressUpTo &&
                          request.get_header_value("Range").empty() &&
                          acceptsGzip(request.get_header_value("Accept-Encoding"));
    const struct stat& info = file->info;
    std::string etag = "\"" + std::to_string(info.st_ino) + "-" + std::to_string(info.st_size) + "-" +
                       std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
    if (compress) etag += "-gzip";
    etag += '"';
    setIsolationHeaders(response, isGalleryPath(*parts));
    if (compressible) response.set_header("Vary", "Accept-Encoding");
    // A gallery page cannot make the browser save a file itself (its
    // sandbox gives it no origin, and the link's "download" is ignored
    // then): it asks for "?download=NAME" and the answer says to save it.
    if (request.has_param("download")) {
        response.set_header("Content-Disposition", downloadDisposition(request.get_param_value("download"), file->name));
    }
    response.set_header("ETag", etag);
    response.set_header("Last-Modified", httpDate(info.st_mtim.tv_sec));
    response.set_header("Cache-Control", "no-cache");
    response.set_header("Accept-Ranges", "bytes");
    if (request.get_header_value("If-None-Match") == etag) {
        response.status = 304;
        return;
    }
    if (compress) return answerCompressed(*file, etag, contentType, response);
    answerBytes(*file, etag, contentType, request, response);
}

}  // namespace server
