// The server's answers to INIT and END: status words, codes and numbers read
// from whatever the server sent.
#include "fuzz_check.h"
#include "publish/upload_protocol.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string text = core::replyText(body);
    // replyText must stop at the first zero byte, so its text is never longer than the body.
    fuzz::check(text.size() <= body.size() && text.find('\0') == std::string::npos, "the reply text ends at a zero");

    const core::InitReply init = core::readInitReply(text);
    if (init.answer == core::InitAnswer::Refused) {
        // A code of at most two characters, such as "-9" or "99", lies in -9 to 99, and each such
        // code must map to a non-empty text key.
        fuzz::check(init.code >= -9 && init.code <= 99, "an INIT error code has at most two characters");
        fuzz::check(!core::uploadOutcomeKey(false, init.code).empty(), "every code has a text key");
    } else {
        fuzz::check(init.code == core::kUploadErrorGeneral, "an accepted INIT carries no error");
    }
    if (init.answer == core::InitAnswer::AlreadyDone) fuzz::check(text == "DONE", "only DONE is done");

    const bool published = core::endReplyPublished(text);
    const std::string address = core::endReplyAddress(text);
    // published must hold exactly when the text is "OK" or an address was found in it.
    fuzz::check(published == (text == "OK" || !address.empty()), "END succeeds on exactly OK, or OK and an address");
    fuzz::check(address.empty() || ((address.starts_with("http://") || address.starts_with("https://")) &&
                                    address.find_first_of(" \r\n") == std::string::npos),
                "an address is one http(s) word");
    const int code = core::endReplyCode(text);
    fuzz::check(code >= -9 && code <= 99, "an END error code has at most two characters");

    const int64_t number = core::parseReplyNumber(text);
    // parseReplyNumber must clamp rather than wrap, and INT64_MIN is taken as the sign of a wrap.
    fuzz::check(number != INT64_MIN, "numbers saturate instead of wrapping");
    return 0;
}
