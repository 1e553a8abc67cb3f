// albumtool publish GALLERY [--name TEXT] [--alias TEXT] [--ca-file PEM] [--allow-empty]:
// packs a built gallery folder and publishes it to the server in the program
// folder's settings, as the window does after a build. --ca-file trusts the
// certificates in PEM instead of the system's (a server with its own CA).
// Only a gallery whose build finished is published; one without items only
// with --allow-empty, since it would replace the published gallery with an
// empty page.
#include "app/text.h"
#include "app/text_table.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/terminal_sink.h"
#include "gallery/gallery_readiness.h"
#include "publish/publisher.h"
#include "publish/upload_protocol.h"

namespace cli {

void printLeftOut(const core::PackageReport& report);

int runPublish(const CommandContext& context) {
    const Command& command = commandNamed("publish");
    core::PublishRequest request;
    request.programFolder = context.programFolder;
    std::optional<std::filesystem::path> gallery;
    std::u16string albumName;
    std::u16string alias;
    bool allowEmpty = false;
    for (size_t i = 0; i < context.args.size(); ++i) {
        const std::string& arg = context.args[i];
        if (arg == "--name" || arg == "--alias") {
            if (i + 1 >= context.args.size()) return usageError(command);
            (arg == "--name" ? albumName : alias) = core::utf8ToUtf16(context.args[++i]);
        } else if (arg == "--ca-file") {
            if (i + 1 >= context.args.size()) return usageError(command);
            request.caFile = context.args[++i];
        } else if (arg == "--allow-empty") {
            allowEmpty = true;
        } else if (!arg.starts_with("--") && !gallery) {
            gallery = arg;
        } else {
            return usageError(command);
        }
    }
    if (!gallery) return usageError(command);
    switch (core::galleryReadiness(*gallery)) {
        case core::GalleryReadiness::Unfinished:
            printError(core::fromPath(*gallery) + u": " + core::lookupText(u"GalleryUnfinished"));
            return kExitFailure;
        case core::GalleryReadiness::Empty:
            if (allowEmpty) break;
            printError(core::fromPath(*gallery) + u": " + core::lookupText(u"GalleryEmpty") +
                       u" (--allow-empty publishes it anyway)");
            return kExitFailure;
        case core::GalleryReadiness::Finished:
            break;
    }
    request.galleryFolder = *gallery;
    request.readNames = core::fixedNames(std::move(albumName), std::move(alias));

    core::JobControl control;
    control.begin();
    const StopOnInterrupt interruptHandler(control);
    TerminalSink sink;
    core::Publisher publisher(std::move(request), sink, control.uploadStopRequested);
    publisher.run();
    sink.finish();
    printLeftOut(publisher.packageReport());

    printLine(core::lookupText(core::uploadOutcomeKey(publisher.published(), publisher.failureCode())));
    return publisher.published() ? kExitSuccess : kExitFailure;
}

}  // namespace cli
