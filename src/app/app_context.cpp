#include "app/app_context.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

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
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (length <= 0) return {};
    return std::filesystem::path(std::string(buffer.data(), static_cast<size_t>(length)));
}

std::filesystem::path absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return {};
    return value;
}

std::filesystem::path homeFolder() {
    if (auto home = absoluteEnvironmentPath("HOME"); !home.empty()) return home;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    return {};
}

bool isPortableProgramFolder(const std::filesystem::path& programFolder) {
    const std::filesystem::path folder = programFolder.empty() ? "." : programFolder;
    std::error_code ec;
    if (std::filesystem::exists(folder / kInstalledMarkerName, ec)) return false;
    return ::access(folder.c_str(), W_OK) == 0;
}

// Makes `folder` and its parents; a folder made here is private to its owner.
bool ensureOwnerOnlyFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    std::filesystem::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::filesystem::path userDataFolder() {
    if (auto dataHome = absoluteEnvironmentPath("XDG_DATA_HOME"); !dataHome.empty()) {
        return dataHome / "Corvanta";
    }
    const auto home = homeFolder();
    return home.empty() ? std::filesystem::path() : home / ".local" / "share" / "Corvanta";
}

std::filesystem::path userFolderFor(const std::filesystem::path& programFolder) {
    if (isPortableProgramFolder(programFolder)) return programFolder;
    const auto dataFolder = userDataFolder();
    if (dataFolder.empty() || !ensureOwnerOnlyFolder(dataFolder)) return programFolder;
    return dataFolder / "";
}

int locateProgramFolder(AppContext& context) {
    context.programFolder.clear();
    const auto path = executablePath();
    if (path.empty()) return 0;
    context.programFolder = path.parent_path() / "";
    return static_cast<int>(path.native().size());
}

}  // namespace core
