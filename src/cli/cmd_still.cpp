// albumtool still MOVIE FOLDER: the movie's still picture, as the gallery
// build makes it; prints the still's path.
#include "app/file_io.h"
#include "app/text.h"
#include "cli/command.h"
#include "cli/terminal_sink.h"
#include "imaging/movie_still.h"

#include <system_error>

namespace cli {

int runStill(const CommandContext& context) {
    if (context.args.size() != 2) return usageError(commandNamed("still"));
    const std::filesystem::path movie = context.args[0];
    const std::filesystem::path folder = context.args[1];
    std::error_code error;
    // Only the output folder is checked here; a missing or unreadable movie is left to
    // makeMovieStill.
    if (!std::filesystem::is_directory(folder, error)) {
        printError("not a folder: " + folder.string());
        return kExitFailure;
    }
    TerminalSink sink;
    const std::filesystem::path still = core::makeMovieStill(movie, folder, context.programFolder, sink);
    // Progress output is closed before the result or error line is printed.
    sink.finish();
    // A path is returned even when nothing was made, so success is judged by the file itself: a
    // size below zero is taken as no file.
    if (core::fileSize(still) < 0) {
        printError("no still picture could be made (no frame, and no placeholder html/video.jpg): " +
                   still.string());
        return kExitFailure;
    }
    printLine(core::fromPath(still));
    return kExitSuccess;
}

}  // namespace cli
