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
    std::u16string programVersion = u"" ALBUM_PROGRAM_VERSION;  // the project version in CMakeLists.txt
    // The executable's folder; empty when it cannot be found, so program
    // files are then looked up in the current folder.
    std::filesystem::path programFolder;
    TextTable textTable;

    std::map<std::u16string, std::u16string> promotions;
    uint32_t lastCheckTime = 0;
    mutable std::mutex promotionsMutex;

    // programFolder / name: the program's own, read-only files (texts,
    // templates, help, promotion pages).
    std::filesystem::path programFile(const std::filesystem::path& name) const;
    // The user's own file `name` ("options.cfg", "photo.gal", "info"), in
    // userFolderFor(programFolder).
    std::filesystem::path userFile(const std::filesystem::path& name) const;
};

// Marker file in an installed program folder: its user files always go to the
// user's data folder, even when the folder is writable (as for root), so that
// nothing is ever written into a packaged installation.
inline constexpr const char* kInstalledMarkerName = "installed";

// The one place that decides where the user's files live for a program folder:
// - beside the program when the user may write there and the folder is not an
//   installed one (a portable copy, the build tree);
// - otherwise $XDG_DATA_HOME/Corvanta (by default ~/.local/share/Corvanta),
//   created readable by its owner only.
// Falls back to the program folder when no data folder can be made, so that a
// failed save is reported rather than written somewhere unexpected.
std::filesystem::path userFolderFor(const std::filesystem::path& programFolder);


AppContext& appContext();

// Sets programFolder to the executable's folder and returns the length of the
// executable's path, 0 when it is unknown (programFolder is then empty).
int locateProgramFolder(AppContext& context);

}  // namespace core
