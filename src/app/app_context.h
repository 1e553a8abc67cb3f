#pragma once
// The one process-wide context: program identity, program folder, texts and
// the promotion list. Filled by start-up before any worker exists; read-only
// afterwards except the promotion list, which has its own lock.
#include "app/text_table.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace core {

struct AppContext {
    int32_t productNumber = 12;
    std::u16string programVersion = u"2.01";
    // The executable's folder; empty when it cannot be found, so program
    // files are then looked up in the current folder.
    std::filesystem::path programFolder;
    TextTable textTable;

    std::map<std::u16string, std::u16string> promotions;
    uint32_t lastCheckTime = 0;
    mutable std::mutex promotionsMutex;

    // programFolder / name
    std::filesystem::path programFile(const std::filesystem::path& name) const;
};

AppContext& appContext();

// Sets programFolder to the executable's folder and returns the length of the
// executable's path, 0 when it is unknown (programFolder is then empty).
int locateProgramFolder(AppContext& context);

}  // namespace core
