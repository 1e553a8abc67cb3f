/*
 * Decides where the program's own files and the user's files live. locateProgramFolder fills
 * programFolder from the executable's path, and programFile joins names onto that folder. userFile
 * asks userFolderFor on each call. userFolderFor keeps user files beside the program when that
 * folder is portable, and otherwise uses the private user data folder. appContext hands out one
 * function-local static context, built on first use.
 */
#include "app/app_context.h"

#include "app/user_folders.h"

#include <unistd.h>

#include <array>

namespace core {

std::filesystem::path AppContext::programFile(const std::filesystem::path& name) const {
    return programFolder.empty() ? name : programFolder / name;
}

std::filesystem::path AppContext::userFile(const std::filesystem::path& name) const {
    const auto folder = userFolderFor(programFolder);
    return folder.empty() ? name : folder / name;
}

AppContext& appContext() {
    static AppContext context;
    return context;
}

namespace {

std::filesystem::path executablePath() {
    std::array<char, 4096> buffer{};
    // readlink adds no terminating NUL, so the string is built from the returned length only.
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)));
}

bool isPortableProgramFolder(const std::filesystem::path& programFolder) {
    // An empty program folder means the current folder, as in programFile.
    const std::filesystem::path folder = programFolder.empty() ? "." : programFolder;
    std::error_code ec;
    // The marker decides even when the folder is writable.
    if (std::filesystem::exists(folder / kInstalledMarkerName, ec)) return false;
    return ::access(folder.c_str(), W_OK) == 0;
}

}  // namespace

std::filesystem::path userFolderFor(const std::filesystem::path& programFolder) {
    if (isPortableProgramFolder(programFolder)) return programFolder;
    const auto dataFolder = userDataFolder();
    // If no data folder exists or it cannot be made private, the files stay beside the program.
    if (dataFolder.empty() || !ensurePrivateFolder(dataFolder)) return programFolder;
    return dataFolder / "";
}

int locateProgramFolder(AppContext& context) {
    context.programFolder.clear();
    const auto path = executablePath();
    if (path.empty()) return 0;
    // Appending "" leaves a trailing separator. For "/opt/app/gal", the folder becomes "/opt/app/"
    // and 12 is returned.
    context.programFolder = path.parent_path() / "";
    return static_cast<int>(path.native().size());
}

}  // namespace core
