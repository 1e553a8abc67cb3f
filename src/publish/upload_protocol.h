#pragma once
// The publishing exchange with the gallery server, as data: the header lines
// of INIT, PUT and END and the reading of the server's replies. The server
// reads these bytes exactly, so their order and encodings are fixed.
#include "publish/content_manifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Upload failure codes besides the server's own ERR codes.
inline constexpr int kUploadErrorGeneral = 0;  // no or unreadable answer, empty package, no connection
inline constexpr int kUploadErrorUserAbort = 911;
// The package would reach 2 GiB, which X-FileSize cannot carry; found before
// anything is sent. The server's own codes have two digits, so none is 912.
inline constexpr int kUploadErrorTooLarge = 912;

// Each byte as two upper-case hexadecimal digits: "abc" gives "616263".
std::string hexEncode(std::string_view bytes);

// What goes into the header lines of one publishing job.
struct UploadAccount {
    std::u16string userEmail;
    std::u16string password;
    std::u16string albumName;
    std::u16string alias;  // sent with END only, and only when not empty
    int32_t privateGallery = 0;
    int64_t packageSize = 0;
    // The package's SHA-256 as 64 lower-case hex digits. When set, every
    // request carries it in one more line after the others
    // ("X-PackageSha256: "), which servers that do not know it ignore; a
    // server that knows it keys the upload by it and answers END with the
    // gallery's address.
    std::string packageSha256;
    // A contents package (the manifest and the contents the server lacks):
    // each request then ends with "X-PackageForm: contents". Sent only to a
    // server that offered the contents exchange.
    bool contentsPackage = false;
};

// Each line ends with "\r\n".
std::vector<std::string> initHeaderLines(const UploadAccount& account);
std::vector<std::string> putHeaderLines(const UploadAccount& account);
std::vector<std::string> endHeaderLines(const UploadAccount& account);
// The request asking which contents the server lacks (a PUT whose body is the manifest).
std::vector<std::string> wantHeaderLines(const UploadAccount& account);

// A number as the server writes it: an optional minus sign and decimal
// digits, read up to the first other character; no digits give 0.
int64_t parseReplyNumber(std::string_view text);

// The reply text of a response body: its bytes up to the first zero byte.
std::string replyText(std::string_view body);

enum class InitAnswer { AlreadyDone, Upload, Refused };
struct InitReply {
    InitAnswer answer = InitAnswer::Refused;
    int64_t resumeOffset = 0;  // Upload: bytes the server already holds
    int code = kUploadErrorGeneral;  // Refused: the error code
};
// "DONE"; "OK" + number; "ERR" + two digits; anything else is refused with 0.
InitReply readInitReply(std::string_view text);

// Whether an INIT answer "OK..." offers the contents exchange: its second
// line is "CONTENTS" and the package hash the request sent.
bool initOffersContents(std::string_view text, std::string_view packageSha256);

// The contents a WANT answer names: "WANT <count>" and that many lines
// "<sha256> <size>"; nothing when the answer is not of that form.
std::optional<std::vector<ContentKey>> readWantReply(std::string_view text);

// END succeeded only on exactly "OK" ("OK\n" is not), or on "OK", a line
// break and the gallery's http(s) address on one line (what a server answers
// a client that sent the package's SHA-256). Any other reply fails with the
// two digits after "ERR", or with 0 for any other text.
bool endReplyPublished(std::string_view text);
int endReplyCode(std::string_view text);
// The address after "OK" in a published END reply; empty when there is none.
std::string endReplyAddress(std::string_view text);

// The text-table key shown for an upload's outcome: "GalleryUploaded" for a
// success, the error key of a failure code.
std::u16string uploadOutcomeKey(bool succeeded, int code);

}  // namespace core
