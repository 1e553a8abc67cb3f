/*
 * Walks the program headers of every loaded object with dl_iterate_phdr and keeps the file names,
 * with links resolved, that start with one of the given prefixes. A std::set drops duplicates and
 * sorts them, so the result is the same text whatever the load order.
 */
#include "cache/library_versions.h"

#include <link.h>

#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

namespace core {

namespace {

struct Collect {
    std::vector<std::string_view> prefixes;
    std::set<std::string> names;
};

int collectLibrary(dl_phdr_info* info, size_t, void* data) {
    auto& collect = *static_cast<Collect*>(data);
    // An entry with an empty name, such as the main program, has no library file name to report.
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == '\0') return 0;
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(info->dlpi_name, ec);
    // If the path cannot be resolved, the name as loaded is used instead.
    const std::string name = (ec ? std::filesystem::path(info->dlpi_name) : resolved).filename().string();
    for (const std::string_view prefix : collect.prefixes) {
        if (name.starts_with(prefix)) {
            collect.names.insert(name);
            break;
        }
    }
    // Returning 0 makes dl_iterate_phdr go on to the next object.
    return 0;
}

}  // namespace

std::string loadedLibraryVersions(std::initializer_list<std::string_view> prefixes) {
    Collect collect{{prefixes.begin(), prefixes.end()}, {}};
    ::dl_iterate_phdr(collectLibrary, &collect);
    std::string text;
    for (const std::string& name : collect.names) text += name + '\n';
    return text;
}

}  // namespace core
