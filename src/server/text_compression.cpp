/*
 * Decides whether a response may go gzip-compressed, compresses whole text bodies with zlib, and
 * keeps the results in a shared, byte-bounded cache. acceptsGzip and isCompressibleType only read
 * header text, and gzipCompress does the work. CompressedBodies holds its bodies as shared
 * pointers, so a body it evicts stays alive for a response still sending it. Eviction goes by
 * insertion order alone: a find never makes an entry newer.
 */
#include "server/text_compression.h"

#include <zlib.h>

#include <algorithm>

namespace server {

namespace {

// Only spaces and tabs count as padding here.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// ASCII-only, case-insensitive match; `lower` must already be lower case.
bool equalsLowercase(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != lower[i]) return false;
    }
    return true;
}

// Whether the parameters after a coding (";q=0.5") refuse it: q=0, 0.0, 0.00 or 0.000.
bool refusedByQuality(std::string_view parameters) {
    // The first "q=" parameter decides, and others are skipped: "level=1;q=0.00" is refused, and
    // "q=0.5" is not, because the '5' is not one of "0.".
    while (!parameters.empty()) {
        const size_t end = std::min(parameters.find(';'), parameters.size());
        const std::string_view parameter = trimmed(parameters.substr(0, end));
        parameters.remove_prefix(std::min(end + 1, parameters.size()));
        if (parameter.size() < 2 || !equalsLowercase(parameter.substr(0, 2), "q=")) continue;
        const std::string_view value = parameter.substr(2);
        return !value.empty() && value.find_first_not_of("0.") == std::string_view::npos;
    }
    return false;
}

// deflateEnd runs only once `open` is set, after deflateInit2 succeeded.
struct DeflateStream {
    z_stream stream{};
    bool open = false;
    ~DeflateStream() {
        if (open) deflateEnd(&stream);
    }
};

}  // namespace

bool acceptsGzip(std::string_view acceptEncoding) {
    // The first entry naming gzip or "*" decides, and later ones are not read: "*;q=0, gzip" gives
    // false, and "br, GZIP" gives true.
    while (!acceptEncoding.empty()) {
        const size_t end = std::min(acceptEncoding.find(','), acceptEncoding.size());
        const std::string_view entry = acceptEncoding.substr(0, end);
        acceptEncoding.remove_prefix(std::min(end + 1, acceptEncoding.size()));
        const size_t semicolon = std::min(entry.find(';'), entry.size());
        const std::string_view coding = trimmed(entry.substr(0, semicolon));
        if (equalsLowercase(coding, "gzip") || coding == "*") {
            return !refusedByQuality(entry.substr(std::min(semicolon + 1, entry.size())));
        }
    }
    return false;
}

bool isCompressibleType(std::string_view contentType) {
    // Parameters after ';' are dropped before comparing, and the comparison is case-sensitive.
    const std::string_view type = trimmed(contentType.substr(0, std::min(contentType.find(';'), contentType.size())));
    return type.starts_with("text/") || type == "application/json" || type == "application/xml" ||
           type == "image/svg+xml";
}

std::optional<std::string> gzipCompress(std::string_view data) {
    DeflateStream deflater;
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&deflater.stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::nullopt;
    deflater.open = true;
    // deflateBound gives room for the whole output, so the single Z_FINISH below can end the
    // stream; any other result gives nothing.
    std::string out(deflateBound(&deflater.stream, static_cast<uLong>(data.size())), '\0');
    deflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    deflater.stream.avail_in = static_cast<uInt>(data.size());
    deflater.stream.next_out = reinterpret_cast<Bytef*>(out.data());
    deflater.stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&deflater.stream, Z_FINISH) != Z_STREAM_END) return std::nullopt;
    out.resize(deflater.stream.total_out);
    return out;
}

std::shared_ptr<const std::string> CompressedBodies::find(const std::string& key) const {
    std::lock_guard lock(m_mutex);
    const auto found = m_bodies.find(key);
    return found == m_bodies.end() ? nullptr : found->second;
}

void CompressedBodies::keep(const std::string& key, std::shared_ptr<const std::string> body) {
    std::lock_guard lock(m_mutex);
    // A body larger than the whole budget is never kept. A key already held is not counted twice
    // in m_held.
    if (!body || body->size() > m_budget || m_bodies.contains(key)) return;
    m_held += body->size();
    m_bodies.emplace(key, std::move(body));
    m_order.push_back(key);
    // The oldest insertions leave first until the total fits again.
    while (m_held > m_budget) {
        const auto oldest = m_bodies.find(m_order.front());
        m_held -= oldest->second->size();
        m_bodies.erase(oldest);
        m_order.pop_front();
    }
}

}  // namespace server
