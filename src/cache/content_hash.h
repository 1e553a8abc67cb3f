#pragma once
// A fast 128-bit hash (XXH3) of file contents and of key texts. Not meant to
// withstand someone crafting collisions: it tells a user's own files apart.
// Safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

struct ContentHash {
    uint64_t high = 0;
    uint64_t low = 0;

    bool operator==(const ContentHash&) const = default;
    // 32 lower-case hexadecimal digits.
    std::string hex() const;
};

// Hashes data given in parts; digest() may be called at any point.
class ContentHasher {
public:
    ContentHasher();
    ~ContentHasher();
    ContentHasher(const ContentHasher&) = delete;
    ContentHasher& operator=(const ContentHasher&) = delete;

    void add(std::string_view bytes);
    ContentHash digest() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

ContentHash hashBytes(std::string_view bytes);

// The hash of `length` bytes of the open file from `offset`; nothing when
// fewer could be read.
std::optional<ContentHash> hashFileRange(int fd, int64_t offset, int64_t length);

// The hash of the whole open file as it reads now, to its end.
std::optional<ContentHash> hashWholeFile(int fd);

}  // namespace core
