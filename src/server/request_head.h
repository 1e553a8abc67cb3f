#pragma once
// Reads a request's head (request line and header lines) strictly. Anything a
// proxy in front and this server could read two ways is refused: a malformed
// request line, a target that is not a plain path ("http://host/..."), folded
// or malformed header lines, a Content-Length that is not one plain number,
// repeated or next to a Transfer-Encoding. A refused head is answered 400 and
// its connection closed, so no byte after it is taken for a request.
#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct RequestHead {
    std::optional<uint64_t> contentLength;  // the declared body, if any
    bool chunked = false;                   // a Transfer-Encoding names the body instead
    bool keepAlive = true;                  // the client may send another request on the connection
    std::string problem;                    // empty when the head is sound

    bool sound() const { return problem.empty(); }
    // Whether bytes of a body follow the head.
    bool hasBody() const { return chunked || contentLength.value_or(0) > 0; }
};

// ASCII letters compared without case, as header names are.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// Fills `request` (method, target, decoded path, query parameters, version,
// headers) from `head`, which ends with its blank line.
RequestHead parseRequestHead(std::string_view head, httplib::Request& request);

}  // namespace server
