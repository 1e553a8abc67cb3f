/*
 * Builds the header lines of the gallery server's INIT, PUT, END and WANT requests from one
 * UploadAccount, and reads the server's replies into plain values. Every request starts with the
 * same e-mail, password and album-name lines, each hex-encoded, and ends with the optional hash
 * and package-form lines from addHashLine. Reply bodies are first cut at a zero byte by replyText,
 * then split by replyLines or read directly; parseReplyNumber serves every reader that needs a
 * number. uploadOutcomeKey turns a result and failure code into a text-table key.
 */
#include "publish/upload_protocol.h"

#include "app/little_endian.h"
#include "app/text.h"
#include "publish/sha256.h"

#include <cstdio>

namespace core {

namespace {

// A header value never carries a line end: it would end the header early.
std::string singleLine(std::string text) {
    // Removes every CR and LF anywhere, not only at the end, so "a\r\nb" becomes "ab" instead of
    // starting a second header.
    std::erase_if(text, [](char c) { return c == '\r' || c == '\n'; });
    return text;
}

// The name already carries its ": " and any fixed prefix such as "P" or "G"; the server splits the
// header on the CRLF added here.
std::string line(std::string_view name, std::string_view value) {
    std::string text(name);
    text += value;
    text += "\r\n";
    return text;
}

std::string emailLine(const UploadAccount& account) {
    // The e-mail goes as Windows-1252 bytes in hex, so no character can break the header; "a@b"
    // gives "614062".
    return line("X-AuthEmail: ", hexEncode(utf16ToCp1252(account.userEmail)));
}
std::string passwordLine(const UploadAccount& account) {
    // The literal "P" sits before the digits, so an empty password still gives the line
    // "X-AuthPassword: P".
    return line("X-AuthPassword: P", hexEncode(utf16ToCp1252(account.password)));
}
std::string nameLine(const UploadAccount& account) {
    // Unlike the e-mail and password, the album name is not turned into Windows-1252 but goes
    // through utf16LittleEndian before the hex encoding.
    return line("X-GalleryName: G", hexEncode(utf16LittleEndian(account.albumName)));
}
std::string sizeLine(const UploadAccount& account) {
    return line("X-FileSize: ", std::to_string(account.packageSize));
}

// The extra line of clients that send the package's hash; last, so the lines
// older servers read keep their places.
void addHashLine(std::vector<std::string>& lines, const UploadAccount& account) {
    // An empty hash adds no line at all, so a request without a hash looks like one from a client
    // that never sends it.
    if (!account.packageSha256.empty()) lines.push_back(line("X-PackageSha256: ", singleLine(account.packageSha256)));
    // When both extras are present, the form line always follows the hash line.
    if (account.contentsPackage) lines.push_back("X-PackageForm: contents\r\n");
}

// The lines of `text`, each without its "\r\n" (or "\n").
std::vector<std::string_view> replyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Each pass cuts one line: "OK\r\n12" gives "OK" and "12", and a text ending in "\n" adds no
    // empty last line because the loop stops once the text is empty.
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        // Without a further "\n" the rest was the last line; npos + 1 wraps to 0, so without this
        // break the loop would never end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// "http://..." or "https://..." with no space or control character.
bool isAddress(std::string_view text) {
    if (!text.starts_with("http://") && !text.starts_with("https://")) return false;
    for (const char c : text) {
        // Bytes up to 0x20 are space and the control characters; the cast keeps bytes above 0x7F,
        // which are negative where char is signed, from counting among them.
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return false;
    }
    return true;
}

int errorCode(std::string_view text) {
    // Any reply not starting with "ERR" is a general failure; "ERR07" gives 7, and "ERR" alone
    // gives 0 because no digits follow.
    if (!text.starts_with("ERR")) return kUploadErrorGeneral;
    return static_cast<int>(parseReplyNumber(text.substr(3, 2)));
}

}  // namespace

std::string hexEncode(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High half of the byte first, so 0x4F gives "4F".
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0x0F];
    }
    return out;
}

std::vector<std::string> initHeaderLines(const UploadAccount& account) {
    // INIT order: credentials, size, command, then the extras.
    std::vector<std::string> lines = {emailLine(account), passwordLine(account), nameLine(account), sizeLine(account),
                                      "X-Command: INIT\r\n"};
    addHashLine(lines, account);
    return lines;
}

std::vector<std::string> putHeaderLines(const UploadAccount& account) {
    // PUT carries no size line, unlike INIT and END.
    std::vector<std::string> lines = {emailLine(account), passwordLine(account), nameLine(account),
                                      "X-Command: PUT\r\n"};
    addHashLine(lines, account);
    return lines;
}

std::vector<std::string> endHeaderLines(const UploadAccount& account) {
    std::vector<std::string> lines = {emailLine(account), passwordLine(account), nameLine(account)};
    // The alias goes through Windows-1252 and has its line ends removed, since it is sent as text,
    // not hex.
    if (!account.alias.empty()) lines.push_back(line("X-GalleryAlias: ", singleLine(utf16ToCp1252(account.alias))));
    lines.push_back(line("X-Private: ", std::to_string(account.privateGallery)));
    lines.push_back(sizeLine(account));
    lines.push_back("X-Command: END\r\n");
    // END puts alias, privacy and size before the command; its extras still come last, as in every
    // request.
    addHashLine(lines, account);
    return lines;
}

std::vector<std::string> wantHeaderLines(const UploadAccount& account) {
    // The same lines as PUT with the command WANT.
    std::vector<std::string> lines = {emailLine(account), passwordLine(account), nameLine(account),
                                      "X-Command: WANT\r\n"};
    addHashLine(lines, account);
    return lines;
}

bool initOffersContents(std::string_view text, std::string_view packageSha256) {
    const auto lines = replyLines(text);
    // Needs exactly two lines, "OK..." then "CONTENTS " and the same hash; a trailing line break
    // adds no line, but any third line or an empty hash means no offer.
    return !packageSha256.empty() && lines.size() == 2 && lines[0].starts_with("OK") &&
           lines[1] == "CONTENTS " + std::string(packageSha256);
}

std::optional<std::vector<ContentKey>> readWantReply(std::string_view text) {
    const auto lines = replyLines(text);
    if (lines.empty() || !lines[0].starts_with("WANT ")) return std::nullopt;
    // The count must be 1 to 9 digits equal to the lines that follow: "WANT 2" needs exactly two
    // entries, and "WANT 0" alone gives an empty list, not nothing.
    const std::string_view count = lines[0].substr(5);
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string_view::npos ||
        static_cast<size_t>(parseReplyNumber(count)) != lines.size() - 1) {
        return std::nullopt;
    }
    std::vector<ContentKey> keys;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view entry = lines[i];
        // An entry is 64 characters that isSha256Hex accepts, a space at index 64, then 1 to 10
        // digits of size below 0xFFFFFFFF, so the size fits a uint32_t.
        const std::string_view size = entry.size() > 65 ? entry.substr(65) : std::string_view();
        if (entry.size() < 66 || entry[64] != ' ' || !isSha256Hex(entry.substr(0, 64)) || size.size() > 10 ||
            size.find_first_not_of("0123456789") != std::string_view::npos || parseReplyNumber(size) >= 0xFFFFFFFF) {
            return std::nullopt;
        }
        // One bad entry rejects the whole reply, so keys come back only when every line passed.
        keys.push_back({std::string(entry.substr(0, 64)), static_cast<uint32_t>(parseReplyNumber(size))});
    }
    return keys;
}

int64_t parseReplyNumber(std::string_view text) {
    bool negative = false;
    size_t at = 0;
    if (at < text.size() && text[at] == '-') {
        negative = true;
        ++at;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = INT64_MAX / 10 - 1;
    // Reading stops at the first non-digit: "12 bytes" gives 12, "-12x" gives -12, and "-" alone
    // gives 0.
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value < kLimit) value = value * 10 + (text[at] - '0');  // saturate rather than wrap
    }
    return negative ? -value : value;
}

// Without a zero byte find gives npos, and substr keeps the whole body.
std::string replyText(std::string_view body) { return std::string(body.substr(0, body.find('\0'))); }

InitReply readInitReply(std::string_view text) {
    InitReply reply;
    // Only the exact text counts: "DONE\n" falls through to the refused branch with code 0.
    if (text == "DONE") {
        reply.answer = InitAnswer::AlreadyDone;
    } else if (text.starts_with("OK")) {
        reply.answer = InitAnswer::Upload;
        // "OK1024" resumes at byte 1024; "OK" alone, or "OK" followed by a line break, gives 0.
        reply.resumeOffset = parseReplyNumber(text.substr(2));
    } else {
        reply.answer = InitAnswer::Refused;
        reply.code = errorCode(text);
    }
    return reply;
}

std::string endReplyAddress(std::string_view text) {
    for (const std::string_view lineEnd : {std::string_view("\r\n"), std::string_view("\n")}) {
        if (!text.starts_with("OK") || text.substr(2, lineEnd.size()) != lineEnd) continue;
        std::string_view address = text.substr(2 + lineEnd.size());
        if (address.ends_with("\r\n")) {
            address.remove_suffix(2);
        } else if (address.ends_with('\n')) {
            address.remove_suffix(1);
        }
        // A further line, space or control byte fails isAddress, so a reply with extra lines gives
        // no address.
        if (isAddress(address)) return std::string(address);
    }
    return {};
}

bool endReplyPublished(std::string_view text) { return text == "OK" || !endReplyAddress(text).empty(); }

// Read like an INIT refusal: "ERR03" gives 3, any other text 0.
int endReplyCode(std::string_view text) { return errorCode(text); }

std::u16string uploadOutcomeKey(bool succeeded, int code) {
    if (succeeded) return u"GalleryUploaded";
    // Codes 1 to 7 are the server's own ERR codes; 0 and any unknown code give the general key,
    // and a success ignores the code.
    switch (code) {
    case 1: return u"ERR_ACCESS_DENY";
    case 2: return u"ERR_CANT_OPEN_TARGET";
    case 3: return u"ERR_NOT_UPLOADED";
    case 4: return u"ERR_UNKNOWN_COMMAND";
    case 5: return u"ERR_CANT_OPEN_CONFIG";
    case 6: return u"ERR_CANT_OPEN_ACCESS";
    case 7: return u"ERR_CANT_CREATE_INDEX";
    case kUploadErrorUserAbort: return u"ERR_USER_ABORT";
    case kUploadErrorTooLarge: return u"GalleryTooLarge";
    default: return u"GalleryUploadError";
    }
}

}  // namespace core
