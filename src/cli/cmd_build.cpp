// albumtool build ALBUM DEST: what the window's build button does, up to the
// finished gallery: DEST/ToWeb is prepared (an older one moved aside), the
// build job runs with the program folder's settings and templates, and a
// progress bar shows its status line. Ctrl-C stops it after the current item,
// like the window's stop button.
#include "album/album_edit.h"
#include "album/album_file.h"
#include "album/shared_album.h"
#include "app/job_control.h"
#include "app/text.h"
#include "app/text_table.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/terminal_sink.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_folder.h"

#include <iostream>
#include <thread>

namespace cli {

int runBuild(const CommandContext& context) {
    if (context.args.size() != 2) return usageError(commandNamed("build"));
    const std::filesystem::path albumFile = context.args[0];
    const std::filesystem::path destination = std::filesystem::absolute(context.args[1]);

    core::Album album;
    if (!core::loadAlbum(albumFile, album)) {
        printError("cannot read album file " + albumFile.string() + " (missing, truncated or damaged)");
        return kExitFailure;
    }
    // The sample album made by the build still works when the program folder has moved.
    core::relocateSamplePaths(album, context.programFolder / "sample");
    if (!core::dirExists(destination)) core::makeDirs(destination);
    const auto galleryFolder = core::prepareGalleryFolder(destination);
    if (!galleryFolder) {
        printError("cannot create the gallery folder " + (destination / "ToWeb").string());
        return kExitFailure;
    }

    core::SharedAlbum sharedAlbum;
    sharedAlbum.replace(std::move(album));
    core::JobControl control;
    control.begin();
    const StopOnInterrupt interruptHandler(control);
    TerminalSink sink;
    core::GalleryBuilder builder(context.programFolder, *galleryFolder, sharedAlbum, control.stopRequested, sink);
    std::thread worker([&builder] { builder.run(); });
    worker.join();
    sink.finish();

    if (!builder.filesNotRead().empty()) {
        printError(core::lookupText(u"FilesNotRead"));
        for (const auto& file : builder.filesNotRead()) std::cerr << "  " << core::utf16ToUtf8(core::fromPath(file)) << '\n';
    }
    if (const auto startPage = sink.startPage()) {
        std::cout << startPage->string() << '\n';
        return kExitSuccess;
    }
    if (!control.stopRequested) {
        printError("the build failed; the items built so far stay in " + galleryFolder->string());
        return kExitFailure;
    }
    printError("stopped; the items built so far stay in " + galleryFolder->string());
    return kExitFailure;
}

}  // namespace cli
