/*
 * Decodes an upload request's header values into UploadHeaders. readUploadHeaders pulls each value
 * through the caller's lookup and hex-decodes the account and gallery-name fields. The Readable
 * flags record whether each part decoded, and the caller acts on them.
 */
#include "server/upload_headers.h"

#include "app/little_endian.h"

namespace server {

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// "P" + hex (password) or "G" + hex (gallery name).
std::optional<std::string> prefixedHex(std::string_view value, char prefix) {
    if (value.empty() || value.front() != prefix) return std::nullopt;
    return hexDecode(value.substr(1));
}

std::optional<int64_t> decimal(std::string_view text) {
    // At most 18 digits, so std::stoll cannot overflow: 999999999999999999 is below 2^63. A sign,
    // a space or an empty header gives no size.
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::stoll(std::string(text));
}

}  // namespace

std::optional<std::string> hexDecode(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigit(text[i]);
        const int low = hexDigit(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

UploadHeaders readUploadHeaders(const std::function<std::string(const char* name)>& header) {
    UploadHeaders headers;
    headers.command = header("X-Command");
    const auto email = hexDecode(header("X-AuthEmail"));
    const auto password = prefixedHex(header("X-AuthPassword"), 'P');
    // An empty password is accepted but an empty e-mail is not. If either fails, email and
    // password both stay empty.
    headers.accountReadable = email && password && !email->empty();
    if (headers.accountReadable) {
        headers.email = *email;
        headers.password = *password;
    }
    const auto name = prefixedHex(header("X-GalleryName"), 'G');
    // The name is UTF-16LE at two bytes per unit, so an odd byte count is unreadable. For example,
    // "G41004200" decodes to 41 00 42 00, which gives u"AB".
    headers.nameReadable = name && name->size() % 2 == 0;
    if (headers.nameReadable) {
        for (size_t i = 0; i < name->size(); i += 2) {
            headers.galleryName += static_cast<char16_t>(core::loadLittleEndian(name->data() + i, 2));
        }
    }
    headers.alias = header("X-GalleryAlias");
    headers.privateGallery = header("X-Private") == "1";
    headers.fileSize = decimal(header("X-FileSize"));
    headers.contentsPackage = header("X-PackageForm") == "contents";
    const std::string hash = header("X-PackageSha256");
    const auto hashBytes = hexDecode(hash);
    // A missing header passes with an empty packageHash. Otherwise the text must decode to exactly
    // 32 bytes, which is 64 hex digits.
    headers.hashReadable = hash.empty() || (hashBytes && hashBytes->size() == 32);
    if (headers.hashReadable) {
        // The text is already known to be hex, so lowering A-F alone leaves packageHash entirely
        // lower case.
        for (const char c : hash) headers.packageHash += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    }
    return headers;
}

}  // namespace server
