#pragma once
// Serves the published galleries and index pages as static files: content
// types by extension, byte ranges (movies seek), validators for caching.
// Pages are revalidated on every visit ("no-cache" with an ETag), because a
// republished gallery keeps its addresses and must never mix old and new files.
// Paths are resolved below the public folder one step at a time without
// following links; "." and ".." parts are refused.
#include <filesystem>
#include <string>

namespace httplib {
struct Request;
struct Response;
}  // namespace httplib

namespace server {

// The content type of a file name, by its extension.
std::string contentTypeFor(const std::string& fileName);

// Answers a GET or HEAD for `request.path` from `publicRoot`.
void serveStaticFile(const std::filesystem::path& publicRoot, const httplib::Request& request,
                     httplib::Response& response);

}  // namespace server
