#pragma once
// Whether the upload address typed in the Options can be used for publishing,
// and if not, why: told when the address is saved rather than at the end of
// the next build.
#include <string_view>

namespace core {

enum class UploadAddressProblem {
    None,
    NotHttp,    // not "http://" or "https://"
    NoHost,     // no server named
    BadPort,    // a port that is not a number from 1 to 65535
    Malformed,  // anything else the URL parser refuses
};

// An address of fewer than 8 characters means that no server is configured,
// which is no problem: the program then offers no upload.
UploadAddressProblem checkUploadAddress(std::u16string_view address);

// The text-table key of the message for a problem (null for None).
const char16_t* uploadAddressProblemKey(UploadAddressProblem problem);

}  // namespace core
