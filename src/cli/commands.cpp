/*
 * Holds the command table and the output helpers every command shares. main looks a command up by
 * name and calls its run function. Each run function parses its own arguments and calls usageError
 * with its own entry when they don't fit. printLine writes results as UTF-8 to standard output,
 * while printError prefixes "albumtool: " and writes to standard error, so results can be piped
 * apart from messages.
 */
#include "cli/command.h"

#include "app/text.h"

#include <iostream>

namespace cli {

int runShow(const CommandContext& context);
int runBuild(const CommandContext& context);
int runCache(const CommandContext& context);
int runNew(const CommandContext& context);
int runAdd(const CommandContext& context);
int runConvert(const CommandContext& context);
int runPack(const CommandContext& context);
int runPublish(const CommandContext& context);
int runOptions(const CommandContext& context);
int runStill(const CommandContext& context);
int runUpdateCheck(const CommandContext& context);

const std::vector<Command>& commands() {
    // A function-local static builds the table once, on first use; its order is the order --help
    // prints.
    static const std::vector<Command> table = {
        {"show", "ALBUM", "print the items, name and alias of an album file", runShow},
        {"new", "ALBUM [--name NAME] [--alias ALIAS] [--sort name|date] PATH...",
         "make an album file from photos, movies and folders of them", runNew},
        {"add", "ALBUM PATH...", "add photos, movies and folders of them to an album file", runAdd},
        {"build", "ALBUM|FOLDER DEST",
         "build the album's (or a folder's) web gallery in DEST/ToWeb", runBuild},
        {"cache", "[clear]",
         "show the size of the cache of derived pictures and movies kept between builds, or empty it", runCache},
        {"convert", "[--web] MOVIE OUTPUT WIDTHxHEIGHT",
         "convert a movie to Flash video (or with --web to the gallery's MP4 web video) fitted into a box", runConvert},
        {"pack", "FOLDER PACKAGE", "pack a folder into a package file (replacing an older one)", runPack},
        {"publish", "GALLERY [--name TEXT] [--alias TEXT] [--ca-file PEM] [--allow-empty]",
         "publish a built gallery to the server in the settings, under its own album name and alias",
         runPublish},
        {"options", "[set KEY VALUE...]",
         "show or change the settings (set password - reads standard input)",
         runOptions},
        {"still", "MOVIE FOLDER", "make a movie's still picture in FOLDER and print its path", runStill},
        {"update-check", "[--force]",
         "weekly check for a new version (--force: now); print the promotions", runUpdateCheck},
    };
    return table;
}

const Command& commandNamed(std::string_view name) {
    for (const Command& command : commands()) {
        if (command.name == name) return command;
    }
    // An unknown name yields an all-empty Command whose run is null, and main checks that before
    // calling it.
    static const Command none{};
    return none;
}

int usageError(const Command& command) {
    // The program-wide option appears in every usage line, e.g. "usage: albumtool
    // [--program-folder DIR] show ALBUM".
    std::cerr << "usage: albumtool [--program-folder DIR] " << command.name << ' ' << command.usage << '\n';
    return kExitUsage;
}

void printLine(const std::u16string& text) { std::cout << core::utf16ToUtf8(text) << '\n'; }

// UTF-16 messages are converted to UTF-8 and then go through the same prefixed error line.
void printError(const std::u16string& text) { printError(core::utf16ToUtf8(text)); }

void printError(std::string_view text) { std::cerr << "albumtool: " << text << '\n'; }

}  // namespace cli
