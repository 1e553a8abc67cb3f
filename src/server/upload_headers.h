#pragma once
// The "X-" headers of the client's INIT, PUT and END requests, decoded:
// e-mail and password are hex text of their Windows-1252 bytes (the password
// behind the letter "P"), the gallery name is "G" and the hex text of its
// UTF-16LE bytes, sizes are decimal text. "X-PackageSha256" is the package's
// SHA-256 in hex, sent by newer clients only; "X-PackageForm" names a
// contents package.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct UploadHeaders {
    std::string command;          // "INIT", "PUT", "END" or anything the client sent
    std::string email;            // Windows-1252 bytes
    std::string password;         // Windows-1252 bytes
    std::u16string galleryName;
    std::string alias;            // Windows-1252 bytes, END only, may be empty
    bool privateGallery = false;  // END only
    std::optional<int64_t> fileSize;  // INIT and END
    // SHA-256 of the whole package as 64 lower-case hex digits, from clients
    // that send it (with every request); empty from older clients.
    std::string packageHash;
    bool hashReadable = true;         // no hash header, or a well-formed one
    // "X-PackageForm: contents": the package holds the gallery's manifest and
    // only the contents the server lacked (clients offered the exchange only).
    bool contentsPackage = false;
    bool accountReadable = false;     // e-mail and password decoded
    bool nameReadable = false;        // gallery name decoded
};

// Bytes of upper- or lower-case hex text; nothing for an odd length or a non-hex character.
std::optional<std::string> hexDecode(std::string_view text);

// Reads the headers through `header`, which gives a header's value (empty when missing).
UploadHeaders readUploadHeaders(const std::function<std::string(const char* name)>& header);

}  // namespace server
