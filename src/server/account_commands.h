#pragma once
// The account commands of galleryserver: add-user, remove-user, list-users.
// They edit the accounts file under a lock, so that two of them never
// overwrite each other; a running server picks the change up by itself.
#include "server/server_config.h"

#include <string>
#include <vector>

namespace server {

// Exit status: 0 done, 1 failed (the reason went to standard error), 2 misuse.
int addUser(const ServerConfig& config, const std::vector<std::string>& args);
int removeUser(const ServerConfig& config, const std::vector<std::string>& args);
int listUsers(const ServerConfig& config, const std::vector<std::string>& args);

}  // namespace server
