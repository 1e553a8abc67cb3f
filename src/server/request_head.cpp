/*
 * Parses an HTTP/1.x request head into an httplib::Request and a RequestHead that sums up body
 * framing and keep-alive. splitLines cuts the text into lines, the request line is split on its
 * first and last spaces, the target is decoded into a path and query parameters, and each header
 * line is checked and copied. A refusal returns a head with keepAlive off and a problem, and
 * `request` may by then already hold the method, target and some headers.
 */
#include "server/request_head.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace server {

namespace {

bool isTokenChar(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
    // The other characters HTTP allows in a token besides letters and digits.
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

// Visible ASCII and spaces only in a value; bytes above 127 are let through as
// opaque (old clients send Windows-1252 in their own headers).
bool isFieldValue(std::string_view text) {
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\t') || byte == 0x7F;
    });
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool containsTokenIgnoringCase(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const size_t comma = list.find(',');
        // "keep-alive, Close" matches "close" on its second item; empty items between commas are
        // compared too and match nothing.
        if (equalsIgnoringCase(trimmed(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

// The head's lines without their line ends; a bare CR inside a line is refused.
bool splitLines(std::string_view head, std::vector<std::string_view>& lines) {
    while (!head.empty()) {
        const size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        // Both CRLF and a bare LF end a line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.find('\r') != std::string_view::npos) return false;
        // The first empty line is the blank line that ends the head; anything after it is ignored.
        if (line.empty()) break;
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        head.remove_prefix(end + 1);
    }
    return true;
}

RequestHead refused(std::string problem) {
    RequestHead head;
    // Keep-alive is turned off, so the connection is closed after the refusal.
    head.keepAlive = false;
    head.problem = std::move(problem);
    return head;
}

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

RequestHead parseRequestHead(std::string_view text, httplib::Request& request) {
    std::vector<std::string_view> lines;
    if (!splitLines(text, lines) || lines.empty()) return refused("malformed line end");

    // METHOD SP origin-form SP HTTP/1.x, nothing else.
    const std::string_view line = lines.front();
    const size_t firstSpace = line.find(' ');
    const size_t lastSpace = line.rfind(' ');
    // Distinct first and last spaces mean at least two spaces; "GET /a b HTTP/1.1" splits into
    // method "GET", target "/a b" and version, and the space in the target is refused below.
    if (firstSpace == std::string_view::npos || firstSpace == lastSpace) return refused("malformed request line");
    const std::string_view method = line.substr(0, firstSpace);
    const std::string_view target = line.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    const std::string_view version = line.substr(lastSpace + 1);
    if (!isToken(method)) return refused("malformed method");
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused("unknown HTTP version");
    if (target.empty() || target.front() != '/') return refused("target is not a path");
    if (std::any_of(target.begin(), target.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            // Refuses spaces, controls, non-ASCII bytes and a fragment.
            return byte <= 0x20 || byte >= 0x7F || c == '#';
        })) {
        return refused("malformed target");
    }
    request.method = std::string(method);
    request.target = std::string(target);
    request.version = std::string(version);
    const size_t query = target.find('?');
    // The false keeps a "+" in the path as it is instead of turning it into a space.
    request.path = httplib::detail::decode_url(std::string(target.substr(0, query)), false);
    if (query != std::string_view::npos) {
        const std::string queryText(target.substr(query + 1));
        httplib::detail::parse_query_text(queryText, request.params);
    }

    RequestHead head;
    head.keepAlive = version == "HTTP/1.1";
    int contentLengths = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view field = lines[i];
        const size_t colon = field.find(':');
        // A folded line (leading space) or a space before the colon could be read two ways.
        if (colon == std::string_view::npos || !isToken(field.substr(0, colon))) return refused("malformed header line");
        const std::string_view name = field.substr(0, colon);
        const std::string_view value = trimmed(field.substr(colon + 1));
        if (!isFieldValue(value)) return refused("control character in a header");
        if (equalsIgnoringCase(name, "Content-Length")) {
            if (++contentLengths > 1) return refused("more than one Content-Length");
            // At most 18 digits keeps the value below 2^64, so std::stoull cannot throw;
            // "999999999999999999" is the largest accepted.
            if (value.empty() || value.size() > 18 || value.find_first_not_of("0123456789") != std::string_view::npos) {
                return refused("malformed Content-Length");
            }
            head.contentLength = std::stoull(std::string(value));
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // Any Transfer-Encoding value, whatever it names, counts as a chunked body.
            head.chunked = true;
        } else if (equalsIgnoringCase(name, "Connection")) {
            if (containsTokenIgnoringCase(value, "close")) head.keepAlive = false;
            // HTTP/1.0 starts without keep-alive and keeps the connection only when the client
            // asks for it.
            if (version == "HTTP/1.0" && containsTokenIgnoringCase(value, "keep-alive")) head.keepAlive = true;
        }
        // Repeated header names are each added, which the Host count below depends on.
        request.headers.emplace(std::string(name), std::string(value));
    }
    // A Content-Length of 0 counts too, since the test is whether the optional is set.
    if (head.chunked && head.contentLength) return refused("both Content-Length and Transfer-Encoding");
    // HTTP/1.1 requires exactly one Host header; HTTP/1.0 may have none.
    if (version == "HTTP/1.1" && request.get_header_value_count("Host") != 1) return refused("no single Host header");
    return head;
}

}  // namespace server
