#pragma once
// Writes the entries of a checked package into a folder that the caller has
// just made for it. Every file and folder is created fresh below that folder
// through directory handles: nothing is written elsewhere, no link is
// followed and none is made. A bounded number of folders is open at a time,
// and the whole gallery is flushed to disk at once at the end.
#include "server/package_check.h"

#include <filesystem>
#include <string>

namespace server {

// False with the reason in `error` when something could not be written;
// the caller then removes the folder.
bool unpackPackage(const std::filesystem::path& package, const PackageCheck& check,
                   const std::filesystem::path& folder, std::string& error);

}  // namespace server
