/*
 * Works out the program's per-user data, config and cache folders, each a program-named subfolder
 * of the matching XDG base variable or, failing that, of a default below the home folder. The home
 * folder comes from HOME or else the password database. ensurePrivateFolder creates such a folder
 * owner-only.
 */
#include "app/user_folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace core {

namespace {

// The variable's value when it names an absolute path; XDG says to ignore others.
std::filesystem::path absoluteEnvironmentPath(const char* name) {
    const char* value = std::getenv(name);
    // A relative or empty value yields an empty path, which callers treat as unset.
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

std::filesystem::path programSubfolder(const char* variable, const std::filesystem::path& defaultBelowHome) {
    if (auto base = absoluteEnvironmentPath(variable); !base.empty()) return base / "Corvanta";
    const auto home = homeFolder();
    // An empty path means no home could be found; callers must check for it.
    return home.empty() ? std::filesystem::path() : home / defaultBelowHome / "Corvanta";
}

}  // namespace

std::filesystem::path userDataFolder() { return programSubfolder("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path userConfigFolder() { return programSubfolder("XDG_CONFIG_HOME", ".config"); }

std::filesystem::path userCacheFolder() { return programSubfolder("XDG_CACHE_HOME", ".cache"); }

bool ensurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (std::filesystem::is_directory(folder, ec)) return true;
    // Parents get default permissions and their errors are ignored; only the last folder is made
    // 0700, and an existing one keeps its mode.
    std::filesystem::create_directories(folder.parent_path(), ec);
    // EEXIST is accepted, leaving the final check to tell a folder from a file of that name.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return std::filesystem::is_directory(folder, ec);
}

}  // namespace core
