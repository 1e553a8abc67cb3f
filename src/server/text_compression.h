#pragma once
// Compression of the text files a gallery is made of (its page, script,
// style sheets and data) for visitors whose browsers accept gzip: they are
// most of what a first visit waits for, and shrink to a quarter. Pictures
// and movies are compressed already and are sent as they are.
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

// Whether an Accept-Encoding header accepts gzip ("gzip" or "*" without q=0).
bool acceptsGzip(std::string_view acceptEncoding);

// Whether a file of this content type is worth compressing (text, JSON, SVG).
bool isCompressibleType(std::string_view contentType);

// The gzip form of `data`; nothing if zlib fails.
std::optional<std::string> gzipCompress(std::string_view data);

// The gzip forms of recently served files, so that a file visitors keep
// asking for is compressed once, not on every visit. Keyed by what names the
// file's content (its validator); holds at most `budgetBytes` of bodies, the
// oldest leaving first. Safe to use from several threads.
class CompressedBodies {
public:
    explicit CompressedBodies(size_t budgetBytes) : m_budget(budgetBytes) {}

    std::shared_ptr<const std::string> find(const std::string& key) const;
    void keep(const std::string& key, std::shared_ptr<const std::string> body);

private:
    mutable std::mutex m_mutex;
    const size_t m_budget;
    size_t m_held = 0;
    std::unordered_map<std::string, std::shared_ptr<const std::string>> m_bodies;
    std::deque<std::string> m_order;  // oldest first
};

}  // namespace server
