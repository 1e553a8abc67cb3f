/*
 * Wraps an OpenSSL EVP context for SHA-256. The constructor sets the context up, update feeds
 * bytes, finishHex closes the digest and reinitialises the context, and copy clones the state
 * partway through a stream. Any failed library call sets m_failed; from then on update does
 * nothing and finishHex gives an empty string.
 */
#include "publish/sha256.h"

#include <openssl/evp.h>

namespace core {

struct Sha256::Context {
    struct Deleter {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Deleter> digest{EVP_MD_CTX_new()};
};

Sha256::Sha256() : m_context(std::make_unique<Context>()) {
    m_failed = !m_context->digest || EVP_DigestInit_ex(m_context->digest.get(), EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(const void* data, size_t length) {
    if (!m_failed && length > 0) m_failed = EVP_DigestUpdate(m_context->digest.get(), data, length) != 1;
}

std::optional<Sha256> Sha256::copy() const {
    Sha256 other;
    // A fresh object's context is overwritten with this one's state. A failure on either side
    // gives nothing.
    if (m_failed || !other.valid() || EVP_MD_CTX_copy_ex(other.m_context->digest.get(), m_context->digest.get()) != 1) {
        return std::nullopt;
    }
    return other;
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (m_failed || EVP_DigestFinal_ex(m_context->digest.get(), digest, &length) != 1) return {};
    // Reinitialising here lets the same object hash new input. If this step fails, later calls
    // give an empty string.
    m_failed = EVP_DigestInit_ex(m_context->digest.get(), EVP_sha256(), nullptr) != 1;
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, then low: the byte 0xA3 becomes "a3".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0x0F];
    }
    return hex;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finishHex();
}

bool isSha256Hex(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace core
