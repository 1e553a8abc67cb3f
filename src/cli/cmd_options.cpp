// albumtool options [set KEY VALUE...]: shows or changes the settings the
// Options dialog edits, in the same options.cfg. The password is read from
// standard input only ("set password -"), so that it never stands in the
// shell's history or in the process list.
#include "app/app_context.h"
#include "app/text.h"
#include "cli/command.h"
#include "cli/option_keys.h"
#include "settings/settings.h"

#include <termios.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>

namespace cli {

namespace {

// Turns the terminal's echo off while it lives.
class HiddenInput {
public:
    HiddenInput() {
        if (::tcgetattr(STDIN_FILENO, &m_saved) != 0) return;
        termios quiet = m_saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        m_active = ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    ~HiddenInput() {
        if (m_active) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_saved);
    }
    HiddenInput(const HiddenInput&) = delete;
    HiddenInput& operator=(const HiddenInput&) = delete;

private:
    termios m_saved{};
    bool m_active = false;
};

// One line of standard input without its line end; prompts without echo on a
// terminal. Nothing when the input ended before any character or line end.
std::optional<std::string> readSecretLine() {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    std::string line;
    bool read = false;
    if (terminal) {
        std::cerr << "Password: " << std::flush;
        const HiddenInput hidden;
        read = static_cast<bool>(std::getline(std::cin, line));
        std::cerr << '\n';
    } else {
        read = static_cast<bool>(std::getline(std::cin, line)) || !line.empty();
    }
    if (!read) return std::nullopt;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

void showAll(const core::Settings& settings) {
    for (const OptionKey& key : optionKeys()) {
        std::cout << key.name << '\t' << shownValue(key, settings) << '\n';
    }
}

int refuse(const std::string& text) {
    printError(text);
    return kExitFailure;
}

// The typed value for `key`: the argument, or standard input for the password.
std::optional<std::string> typedValue(const OptionKey& key, const std::string& argument) {
    if (key.kind != OptionKind::Secret) return argument;
    return readSecretLine();
}

int setValues(const CommandContext& context, core::Settings& settings) {
    const Command& command = commandNamed("options");
    const auto& args = context.args;
    if (args.size() < 3 || args.size() % 2 == 0) return usageError(command);
    std::vector<const OptionKey*> changed;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        const OptionKey* key = findOptionKey(args[i]);
        if (!key) return refuse("unknown setting " + args[i] + " (see albumtool options)");
        if (key->kind == OptionKind::Secret && args[i + 1] != "-") {
            // Not even echoed back: it is a password typed where others can read it.
            printError("the password is read from standard input only: albumtool options set password -");
            return kExitUsage;
        }
        const auto typed = typedValue(*key, args[i + 1]);
        if (!typed) return refuse("no password on standard input; nothing was changed");
        const StoredValue stored = storeValue(*key, *typed, settings);
        if (!stored.accepted) return refuse(std::string(key->name) + ": " + stored.note + "; nothing was changed");
        if (!stored.note.empty()) printError(std::string(key->name) + ": " + stored.note);
        changed.push_back(key);
    }
    if (!core::saveSettings(context.programFolder, settings)) {
        return refuse("cannot write " + (core::userFolderFor(context.programFolder) / "options.cfg").string());
    }
    for (const OptionKey* key : changed) std::cout << key->name << '\t' << shownValue(*key, settings) << '\n';
    return kExitSuccess;
}

}  // namespace

int runOptions(const CommandContext& context) {
    core::Settings settings = core::loadSettings(context.programFolder);
    if (context.args.empty()) {
        showAll(settings);
        return kExitSuccess;
    }
    if (context.args[0] == "set") return setValues(context, settings);
    return usageError(commandNamed("options"));
}

}  // namespace cli
