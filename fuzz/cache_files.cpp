// The files of the cache of derived files, which anything on the disk may
// have damaged: the source index and the entries. The first byte chooses
// which the rest is. Any bytes load without undefined behaviour; an index
// that loads saves back to the same records, and an entry that passes its
// check gives back exactly the payload its head names.
#include "cache/cache_entry.h"
#include "cache/source_index.h"
#include "fuzz_check.h"

#include <chrono>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0) {
        const auto index = core::SourceIndex::parse(bytes, std::chrono::seconds(2));
        if (index) {
            const std::string saved = index->serialize();
            const auto again = core::SourceIndex::parse(saved, std::chrono::seconds(2));
            fuzz::check(again && again->serialize() == saved, "a loaded index saves back to the same records");
        }
        return 0;
    }
    const core::CacheKey key = core::hashBytes("fuzz");
    const std::filesystem::path entry = fuzz::scratchPath("entry");
    fuzz::writeBytes(entry, bytes);
    const core::OpenedEntry opened = core::openEntry(entry, key);
    if (opened.file) {
        const auto payload = opened.file->bytes();
        fuzz::check(payload && static_cast<int64_t>(payload->size()) == opened.file->size(),
                    "a checked entry reads back whole");
        // The same payload written anew passes the check too.
        fuzz::check(core::writeEntry(fuzz::scratchPath("rewritten"), key, *payload) == 0, "an entry can be written");
        const core::OpenedEntry rewritten = core::openEntry(fuzz::scratchPath("rewritten"), key);
        fuzz::check(rewritten.file && rewritten.file->bytes() == payload, "a written entry reads back");
    }
    return 0;
}
