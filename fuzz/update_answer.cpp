// The update server's answer and the values stored from it: the answer's
// bytes as UTF-16LE text, its promotion lines, and the stored "ad" and "time"
// files read back from disk.
#include "fuzz_check.h"
#include "update/promotion_text.h"
#include "update/update_servers.h"
#include "update/update_store.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

// The server list is loaded once from the shipped update.conf and reused by every run.
const core::UpdateServers& shippedServers() {
    static const core::UpdateServers servers = core::loadUpdateServers(RESOURCES_DIR "/update.conf");
    return servers;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    // Up to 40 leading bytes become the stored time and the rest the answer, so one input drives
    // both the decoding and the stored files.
    const std::string time = input.ConsumeRandomLengthString(40);
    const std::string answer = input.ConsumeRemainingBytesAsString();

    const std::u16string text = core::decodeUtf16le(answer);
    // An odd trailing byte is dropped: a 5-byte answer gives 2 code units, and encoding them back
    // gives its first 4 bytes.
    fuzz::check(text.size() == answer.size() / 2, "every pair of bytes is one code unit");
    fuzz::check(core::encodeUtf16le(text) == answer.substr(0, answer.size() / 2 * 2), "the text encodes back");

    core::PromotionList list;
    core::addPromotions(text, shippedServers(), list);
    for (const auto& [address, title] : list) fuzz::check(!address.empty(), "every promotion has an address");
    // Adding the same text again to a copy must add nothing already present.
    core::PromotionList again = list;
    core::addPromotions(text, shippedServers(), again);
    fuzz::check(again == list, "adding the same text twice changes nothing");

    // The same bytes as the stored values.
    const std::filesystem::path folder = fuzz::scratchPath("update");
    std::filesystem::create_directories(folder);
    const core::UpdateStore store(folder);
    fuzz::writeBytes(store.adFile(), answer);
    fuzz::writeBytes(store.timeFile(), time);
    const core::StoredUpdateValues stored = store.read();
    // The ad file must be read exactly when the answer is at most kMaxAdBytes long.
    fuzz::check(stored.ad.has_value() == (static_cast<int64_t>(answer.size()) <= core::UpdateStore::kMaxAdBytes),
                "a stored text is read exactly when it is small enough");
    if (stored.ad) fuzz::check(*stored.ad == text, "the stored text reads back as the answer");
    if (stored.time) {
        // One trailing line end is allowed: "123\n" gives "123", while an empty time or "12a" must
        // never be read.
        const std::string digits = time.ends_with('\n') ? time.substr(0, time.size() - 1) : time;
        fuzz::check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
                    "a time is read only from decimal digits");
    }
    return 0;
}
