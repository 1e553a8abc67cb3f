#pragma once
// Serves the published galleries and index pages as static files: content
// types by extension, byte ranges (movies seek), validators for caching, and
// "?download=NAME" answered as an attachment of that name.
// Pages are revalidated on every visit ("no-cache" with an ETag), because a
// republished gallery keeps its addresses and must never mix old and new files.
// Paths are resolved below the public folder one step at a time without
// following links; "." and ".." parts are refused.
//
// Every gallery is served under a sandboxing Content-Security-Policy without
// "allow-same-origin": its pages run in an origin of their own, so one
// account's gallery can neither read another's files nor script a frame of
// it, although all share the server's address. The index pages refuse to be
// framed at all.
#include <filesystem>
#include <string>
#include <string_view>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace server {

// The content type of a file name, by its extension.
std::string contentTypeFor(const std::string& fileName);

// How a request's Range header is answered for a file of `fileLength` bytes:
// one range of bytes clamped to the file (206), the whole file (200: no
// header, another unit, a malformed header, or a set of several ranges), or
// nothing (416: the range starts past the end).
enum class RangeAnswer { Whole, Part, Unsatisfiable };
struct RangeChoice {
    RangeAnswer answer = RangeAnswer::Whole;
    size_t first = 0;
    size_t length = 0;  // Part only
};
RangeChoice chooseRange(std::string_view header, size_t fileLength);

// The Content-Disposition that has a browser save a file under `wantedName`
// (a visitor's "?download=NAME"), or under `fileName` when that is empty,
// too long or not one file name (a separator, a control character).
std::string downloadDisposition(std::string_view wantedName, std::string_view fileName);

// Answers a GET or HEAD for `request.path` from `publicRoot`.
void serveStaticFile(const std::filesystem::path& publicRoot, const httplib::Request& request,
                     httplib::Response& response);

}  // namespace server
