#pragma once
// Reads a new password for add-user: from the terminal without echo (asked
// twice), or the first line of standard input when that is not a terminal.
#include <optional>
#include <string>

namespace server {

// The password as typed (UTF-8); nothing with the reason in `error`.
std::optional<std::string> readNewPassword(std::string& error);

}  // namespace server
