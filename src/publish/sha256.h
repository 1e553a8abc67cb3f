#pragma once
// SHA-256 over bytes fed piece by piece, as 64 lower-case hex digits. Shared
// by the publishing client (manifest, package hash) and the gallery server
// (content store), which must agree on every digit. OpenSSL's implementation
// uses the processor's SHA instructions where there are any.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace core {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;

    void update(const void* data, size_t length);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // A second hash that goes on from the same state (nothing on failure).
    std::optional<Sha256> copy() const;
    // The digest of everything fed so far; the object then starts afresh.
    std::string finishHex();
    // False when the library could not set up a digest (out of memory).
    bool valid() const { return m_failed == false; }

private:
    struct Context;
    std::unique_ptr<Context> m_context;
    bool m_failed = false;
};

std::string sha256Hex(std::string_view bytes);

// 64 lower-case hex digits, the form every SHA-256 of the exchange takes.
bool isSha256Hex(std::string_view text);

}  // namespace core
