// The gallery server's first look at a client's bytes: where a request's
// head ends within the limits, and how a Range header is answered.
#include "fuzz_check.h"
#include "server/http_limits.h"
#include "server/static_files.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    server::HttpLimits limits;
    limits.maxHeaderBytes = 2048;
    limits.maxHeaderLines = 16;
    // The limits are kept small so that short inputs reach both the byte limit and the line limit.
    const server::HeadScan head = server::scanRequestHead(bytes, limits);
    if (head.state == server::HeadState::Complete) {
        fuzz::check(head.length > 0 && head.length <= bytes.size() && head.length <= limits.maxHeaderBytes,
                    "a complete head lies within what arrived and the byte limit");
        fuzz::check(bytes[head.length - 1] == '\n', "a head ends with a line end");
    }
    if (head.state == server::HeadState::Incomplete) {
        fuzz::check(bytes.size() < limits.maxHeaderBytes, "an incomplete head is below the byte limit");
    }

    // The first byte sets the file length as a multiple of 997, from 0 for an empty input or a
    // zero byte up to 255 * 997 = 254235, so empty files are tried too.
    const size_t fileLength = size == 0 ? 0 : data[0] * 997u;
    const server::RangeChoice range = server::chooseRange(bytes, fileLength);
    if (range.answer == server::RangeAnswer::Part) {
        // The last bound is written as a subtraction so that first + length cannot wrap, and it is
        // reached only once first < fileLength holds.
        fuzz::check(range.length > 0 && range.first < fileLength && range.length <= fileLength - range.first,
                    "a part lies inside the file");
    }
    return 0;
}
