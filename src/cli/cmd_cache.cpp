// albumtool cache [clear]: shows how much the cache of derived files (picture
// sizes, movie stills and videos kept between builds) holds, or empties it.
#include "cache/derived_cache.h"
#include "cli/command.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace cli {

namespace {

// Divides by 1024 until the value is below 1024 or TiB is reached. Example: 1536 gives "1.5 KiB",
// while 500 is printed from the integer as "500 bytes".
std::string readableSize(uint64_t bytes) {
    const char* units[] = {"bytes", "KiB", "MiB", "GiB", "TiB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(units)) {
        value /= 1024;
        ++unit;
    }
    char text[64];
    if (unit == 0) {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

}  // namespace

int runCache(const CommandContext& context) {
    // Only no argument or exactly "clear" is accepted.
    const bool clear = context.args.size() == 1 && context.args[0] == "clear";
    if (!context.args.empty() && !clear) return usageError(commandNamed("cache"));
    const std::filesystem::path folder = core::DerivedCache::defaultFolder();
    const auto cache = core::DerivedCache::open(folder);
    if (!cache) {
        printError("cannot open the cache folder " + folder.string());
        return kExitFailure;
    }
    // A failed clear stops before the usage is printed.
    if (clear && !cache->clear()) {
        printError("some files of the cache could not be removed from " + folder.string());
        return kExitFailure;
    }
    const core::CacheUsage usage = cache->usage();
    // The exact byte count is added only when the size is shown in a larger unit.
    std::cout << "folder: " << folder.string() << '\n'
              << "entries: " << usage.entries << '\n'
              << "size: " << readableSize(usage.bytes)
              << (usage.bytes >= 1024 ? " (" + std::to_string(usage.bytes) + " bytes)" : std::string()) << '\n'
              << "limit: " << readableSize(cache->limit()) << '\n';
    return kExitSuccess;
}

}  // namespace cli
