#pragma once
// albumtool's commands: each takes its arguments and returns the exit status.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// albumtool build: the gallery was built, but files it could not read were left out.
inline constexpr int kExitFilesLeftOut = 3;

struct CommandContext {
    std::filesystem::path programFolder;  // ends with a separator
    std::vector<std::string> args;        // the command's own arguments
};

struct Command {
    std::string_view name;
    std::string_view usage;    // arguments, as shown in --help
    std::string_view summary;  // one line
    int (*run)(const CommandContext&);
};

// Every command albumtool knows, in the order --help lists them.
const std::vector<Command>& commands();

// Prints "usage: albumtool NAME USAGE" to standard error and returns kExitUsage.
int usageError(const Command& command);
const Command& commandNamed(std::string_view name);

// Standard output takes results as UTF-8; standard error progress and errors.
void printLine(const std::u16string& text);
void printError(const std::u16string& text);
void printError(std::string_view text);

}  // namespace cli
