// albumtool build ALBUM DEST: what the window's build button does, up to the
// finished gallery: DEST/ToWeb is prepared (an older one moved aside), the
// build job runs with the program folder's settings and templates, and a
// progress bar shows its status line. Ctrl-C stops it after the current item,
// like the window's stop button. Derived files come from the user's cache of
// them where it has them; the last line on standard error says how many
// items were reused.
//
// albumtool build FOLDER DEST builds the gallery of a folder of pictures and
// movies straight away: an album made in memory, named after the folder, its
// items ordered by the time they were taken.
#include "album/album_edit.h"
#include "album/album_file.h"
#include "album/shared_album.h"
#include "app/job_control.h"
#include "app/text.h"
#include "app/text_table.h"
#include "cache/derived_cache.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/media_arguments.h"
#include "cli/terminal_sink.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_folder.h"
#include "intake/media_intake.h"

#include <iostream>
#include <thread>

namespace cli {

namespace {

// The album of a folder's media, sorted by date and named after the folder.
std::optional<core::Album> albumOfFolder(const std::filesystem::path& folder) {
    std::optional<std::vector<std::filesystem::path>> media =
        collectMediaArguments(std::vector<std::filesystem::path>{folder});
    if (!media) return std::nullopt;
    core::orderMedia(*media, core::MediaOrder::ByDate);
    core::Album album;
    std::filesystem::path named = std::filesystem::absolute(folder).lexically_normal();
    if (!named.has_filename()) named = named.parent_path();  // "Holiday/" names the album "Holiday"
    album.albumName = core::fromPath(named.filename());
    core::addMedia(album, *media);
    return album;
}

std::optional<core::Album> albumOfFile(const std::filesystem::path& albumFile, const CommandContext& context) {
    core::Album album;
    if (!core::loadAlbum(albumFile, album)) {
        printError("cannot read album file " + albumFile.string() + " (missing, truncated or damaged)");
        return std::nullopt;
    }
    // The sample album made by the build still works when the program folder has moved.
    core::relocateSamplePaths(album, context.programFolder / "sample");
    return album;
}

}  // namespace

int runBuild(const CommandContext& context) {
    if (context.args.size() != 2) return usageError(commandNamed("build"));
    const std::filesystem::path source = context.args[0];
    const std::filesystem::path destination = std::filesystem::absolute(context.args[1]);

    std::optional<core::Album> loaded =
        std::filesystem::is_directory(source) ? albumOfFolder(source) : albumOfFile(source, context);
    if (!loaded) return kExitFailure;
    core::Album album = std::move(*loaded);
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
    // Without a usable cache folder the build simply makes everything.
    const auto cache = core::DerivedCache::open(core::DerivedCache::defaultFolder());
    builder.setCache(cache.get());
    std::thread worker([&builder] { builder.run(); });
    worker.join();
    sink.finish();
    if (cache) {
        std::cerr << "albumtool: " << core::utf16ToUtf8(core::reuseText(builder.reuse())) << '\n';
    }

    if (!builder.leftOut().empty()) {
        printError(core::lookupText(u"FilesNotRead"));
        for (const auto& left : builder.leftOut()) {
            std::cerr << "  " << core::utf16ToUtf8(core::fromPath(left.file));
            if (!left.reason.empty()) std::cerr << " (" << core::utf16ToUtf8(left.reason) << ')';
            std::cerr << '\n';
        }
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
