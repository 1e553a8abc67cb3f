#pragma once
// The per-user folders of the XDG base directory rules, for the program's
// own subfolder "Corvanta". Safe to call from any thread.
#include <filesystem>

namespace core {

// $XDG_DATA_HOME/Corvanta, or ~/.local/share/Corvanta when that is unset or
// not absolute; empty when no home folder is known. Creates nothing.
std::filesystem::path userDataFolder();

// $XDG_CONFIG_HOME/Corvanta, or ~/.config/Corvanta likewise. Creates nothing.
std::filesystem::path userConfigFolder();

// $XDG_CACHE_HOME/Corvanta, or ~/.cache/Corvanta likewise. Creates nothing.
std::filesystem::path userCacheFolder();

// Makes `folder` and its parents; the folder itself, when made here, is
// private to its owner (0700). True when it exists afterwards.
bool ensurePrivateFolder(const std::filesystem::path& folder);

}  // namespace core
