// albumtool options [set KEY VALUE...]: shows or changes the settings the
// Options dialog edits, in the same options.cfg. The password is read from
// standard input only ("set password -"), so that it never stands in the
// shell's history or in the process list. "keep-location" is no field of
// options.cfg: it lives in the user's privacy.cfg beside it.
#include "app/app_context.h"
#include "app/text.h"
#include "cli/command.h"
#include "cli/option_keys.h"
#include "settings/privacy_settings.h"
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

constexpr std::string_view kKeepLocationKey = "keep-location";

std::string yesNo(bool value) { return value ? "yes" : "no"; }

void showAll(const core::Settings& settings, const core::PrivacySettings& privacy) {
    for (const OptionKey& key : optionKeys()) {
        std::cout << key.name << '\t' << shownValue(key, settings) << '\n';
    }
    std::cout << kKeepLocationKey << '\t' << yesNo(privacy.keepLocation) << '\n';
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
    core::PrivacySettings privacy = core::loadPrivacySettings(context.programFolder);
    bool privacyChanged = false;
    for (size_t i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == kKeepLocationKey) {
            if (args[i + 1] != "yes" && args[i + 1] != "no") {
                return refuse("keep-location: " + args[i + 1] + " is neither yes nor no; nothing was changed");
            }
            privacy.keepLocation = args[i + 1] == "yes";
            privacyChanged = true;
            continue;
        }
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
    if (!changed.empty() && !core::saveSettings(context.programFolder, settings)) {
        return refuse("cannot write " + (core::userFolderFor(context.programFolder) / "options.cfg").string());
    }
    if (privacyChanged && !core::savePrivacySettings(context.programFolder, privacy)) {
        return refuse("cannot write " + (core::userFolderFor(context.programFolder) / core::kPrivacyFileName).string());
    }
    for (const OptionKey* key : changed) std::cout << key->name << '\t' << shownValue(*key, settings) << '\n';
    if (privacyChanged) std::cout << kKeepLocationKey << '\t' << yesNo(privacy.keepLocation) << '\n';
    return kExitSuccess;
}

}  // namespace

int runOptions(const CommandContext& context) {
    core::Settings settings = core::loadSettings(context.programFolder);
    if (context.args.empty()) {
        showAll(settings, core::loadPrivacySettings(context.programFolder));
        return kExitSuccess;
    }
    if (context.args[0] == "set") return setValues(context, settings);
    return usageError(commandNamed("options"));
}

}  // namespace cli
