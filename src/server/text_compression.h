#pragma once
// Compression of the text files a gallery is made of (its page, script,
// style sheets and data) for visitors whose browsers accept gzip: they are
// most of what a first visit waits for, and shrink to a quarter. Pictures
// and movies are compressed already and are sent as they are.
#include <optional>
#include <string>
#include <string_view>

namespace server {

// Whether an Accept-Encoding header accepts gzip ("gzip" or "*" without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

// Whether a file of this content type is worth compressing (text, JSON, SVG).
bool isCompressibleType(std::string_view contentType);

// The gzip form of `data`; nothing if zlib fails.
std::optional<std::string> gzipCompress(std::string_view data);

}  // namespace server
