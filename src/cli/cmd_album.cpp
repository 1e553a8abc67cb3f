// albumtool new and add: making an album file from files and folders, as the
// window's add dialog and a drop onto the window do (a folder gives the
// pictures and movies inside it; each picture starts upright).
#include "album/album.h"
#include "album/album_file.h"
#include "app/file_io.h"
#include "app/text.h"
#include "cli/command.h"
#include "cli/media_arguments.h"
#include "intake/media_intake.h"

#include <iostream>
#include <optional>
#include <string>

namespace cli {

namespace fs = std::filesystem;

namespace {

struct NewOptions {
    fs::path albumFile;
    std::u16string name;
    std::u16string alias;
    core::MediaOrder order = core::MediaOrder::AsGiven;
    std::vector<fs::path> inputs;
};

// "--name X", "--alias X" and "--sort name|date" anywhere after the album file.
std::optional<NewOptions> parseNewOptions(const std::vector<std::string>& args) {
    // Each flag that takes a value consumes the next argument through ++i. Example: a.alb --sort
    // date pics gives album file a.alb, order ByDate and input pics. A repeated flag keeps its
    // last value.
    NewOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // The missing value is caught here, before ++i would read past the end.
        if ((arg == "--name" || arg == "--alias" || arg == "--sort") && !hasValue) return std::nullopt;
        if (arg == "--name") {
            options.name = core::utf8ToUtf16(args[++i]);
        } else if (arg == "--alias") {
            options.alias = core::utf8ToUtf16(args[++i]);
        } else if (arg == "--sort") {
            const std::string& order = args[++i];
            if (order != "name" && order != "date") return std::nullopt;
            options.order = order == "name" ? core::MediaOrder::ByName : core::MediaOrder::ByDate;
        } else if (arg.starts_with("--")) {
            return std::nullopt;
        } else if (options.albumFile.empty()) {
            options.albumFile = arg;
        } else {
            options.inputs.emplace_back(arg);
        }
    }
    // An album file and at least one input are both required.
    if (options.albumFile.empty() || options.inputs.empty()) return std::nullopt;
    return options;
}

// Adds the media to the album and saves it; prints what was added.
int addAndSave(core::Album& album, const fs::path& albumFile, std::vector<fs::path> media) {
    const size_t before = album.entries.size();
    // Media already in the album is reported but does not stop the save.
    for (const std::u16string& present : core::addMedia(album, media)) {
        printError(u"already in the album, not added again: " + present);
    }
    if (!core::saveAlbum(albumFile, album)) {
        printError("cannot write album file " + albumFile.string());
        return kExitFailure;
    }
    // Example: 3 entries before and 5 after prints "2 added, 5 items".
    std::cout << albumFile.string() << ": " << album.entries.size() - before << " added, "
              << album.entries.size() << " items\n";
    return kExitSuccess;
}

}  // namespace

int runNew(const CommandContext& context) {
    const std::optional<NewOptions> options = parseNewOptions(context.args);
    if (!options) return usageError(commandNamed("new"));
    // An existing album file is never overwritten.
    if (fs::exists(options->albumFile)) {
        printError("album file " + options->albumFile.string() + " exists already (albumtool add adds to it)");
        return kExitFailure;
    }
    std::optional<std::vector<fs::path>> media = collectMediaArguments(options->inputs);
    if (!media) return kExitFailure;
    // Only new applies an order; add keeps the media in the order given.
    core::orderMedia(*media, options->order);
    core::Album album;
    album.albumName = options->name;
    album.alias = options->alias;
    return addAndSave(album, options->albumFile, std::move(*media));
}

int runAdd(const CommandContext& context) {
    // add parses no options, so an argument that starts with "--" is taken as a path.
    if (context.args.size() < 2) return usageError(commandNamed("add"));
    const fs::path albumFile = context.args[0];
    core::Album album;
    // The album is loaded before any input is scanned, so a bad album file fails first.
    if (!core::loadAlbum(albumFile, album)) {
        printError("cannot read album file " + albumFile.string() + " (missing, truncated or damaged)");
        return kExitFailure;
    }
    std::optional<std::vector<fs::path>> media =
        collectMediaArguments(std::vector<fs::path>(context.args.begin() + 1, context.args.end()));
    if (!media) return kExitFailure;
    return addAndSave(album, albumFile, std::move(*media));
}

}  // namespace cli
