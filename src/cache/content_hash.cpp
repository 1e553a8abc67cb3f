/*
 * Wraps XXH3's 128-bit hash: one call for a buffer in memory, and a streaming hasher whose library
 * state lives behind a pointer so the header needs no xxHash include. The file functions read at
 * absolute offsets in 1 MiB chunks and feed each chunk to the hasher, either for a fixed range or
 * up to end of file.
 */
#include "cache/content_hash.h"

#include <xxhash.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

namespace core {

namespace {

constexpr size_t kReadChunk = 1 << 20;

}  // namespace

struct ContentHasher::State {
    // The state is reset once at construction, so every hasher starts from an empty input.
    State() : xxh(XXH3_createState()) {
        if (xxh == nullptr) throw std::bad_alloc();
        XXH3_128bits_reset(xxh);
    }
    ~State() { XXH3_freeState(xxh); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    XXH3_state_t* xxh;
};

std::string ContentHash::hex() const {
    // 32 hexadecimal digits plus the terminating zero: high half first, each half padded to 16
    // digits.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(high),
                  static_cast<unsigned long long>(low));
    return text;
}

ContentHasher::ContentHasher() : m_state(std::make_unique<State>()) {}
ContentHasher::~ContentHasher() = default;

void ContentHasher::add(std::string_view bytes) { XXH3_128bits_update(m_state->xxh, bytes.data(), bytes.size()); }

ContentHash ContentHasher::digest() const {
    const XXH128_hash_t hash = XXH3_128bits_digest(m_state->xxh);
    return {hash.high64, hash.low64};
}

ContentHash hashBytes(std::string_view bytes) {
    const XXH128_hash_t hash = XXH3_128bits(bytes.data(), bytes.size());
    return {hash.high64, hash.low64};
}

std::optional<ContentHash> hashFileRange(int fd, int64_t offset, int64_t length) {
    ContentHasher hasher;
    // The buffer is at least 1 byte, so a zero length allocates nothing large and returns the hash
    // of empty input without reading; it is at most one chunk.
    std::string buffer(static_cast<size_t>(std::clamp<int64_t>(length, 1, kReadChunk)), '\0');
    while (length > 0) {
        const ssize_t got = ::pread(fd, buffer.data(), static_cast<size_t>(std::min<int64_t>(length, buffer.size())),
                                    offset);
        if (got < 0 && errno == EINTR) continue;
        // End of file before `length` bytes have been read gives nothing, as does any read error
        // other than an interruption.
        if (got <= 0) return std::nullopt;
        hasher.add(std::string_view(buffer.data(), static_cast<size_t>(got)));
        offset += got;
        length -= got;
    }
    return hasher.digest();
}

std::optional<ContentHash> hashWholeFile(int fd) {
    ContentHasher hasher;
    std::string buffer(kReadChunk, '\0');
    for (int64_t offset = 0;;) {
        // The chunk loop ends only when pread returns 0, so bytes appended while hashing are
        // included.
        const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) return hasher.digest();
        hasher.add(std::string_view(buffer.data(), static_cast<size_t>(got)));
        offset += got;
    }
}

}  // namespace core
