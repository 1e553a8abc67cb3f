// albumtool show ALBUM: the album file's contents, one line per item.
#include "album/album_file.h"
#include "app/text.h"
#include "cli/command.h"

#include <iostream>

namespace cli {

// Takes exactly one argument, the album file; any other count prints the show usage and returns
// kExitUsage.
int runShow(const CommandContext& context) {
    if (context.args.size() != 1) return usageError(commandNamed("show"));
    const std::filesystem::path file = context.args[0];
    const core::AlbumFileRead read = core::readAlbumFile(file);
    // A file that cannot be opened and one whose content does not parse get different messages,
    // and both end with kExitFailure.
    if (read.status == core::AlbumFileStatus::CannotOpen) {
        printError("cannot read album file " + file.string());
        return kExitFailure;
    }
    const auto& content = read.content;
    if (!content) {
        printError("not a valid album file (truncated or damaged): " + file.string());
        return kExitFailure;
    }
    const core::AlbumStrings album = core::splitAlbumStrings(content->strings);
    // Items come first, each as a tab-separated path, description and rotation angle. The name and
    // alias lines follow only when the album holds them.
    for (const auto& [path, itemText] : album.items) {
        const auto parsed = core::parseItemText(itemText);
        printLine(u"item\t" + core::displayText(path) + u'\t' + parsed.description + u'\t' + core::utf8ToUtf16(std::to_string(parsed.angle)));
    }
    if (album.albumName) printLine(u"name\t" + *album.albumName);
    if (album.alias) printLine(u"alias\t" + *album.alias);
    return kExitSuccess;
}

}  // namespace cli
