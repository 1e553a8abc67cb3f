// albumtool publish GALLERY [--name TEXT] [--alias TEXT] [--ca-file PEM] [--allow-empty]:
// packs a built gallery folder and publishes it to the server in the program
// folder's settings, as the window does after a build. The gallery goes out
// under the album name and alias it was built with (its galdata.js) unless
// --name or --alias say otherwise. --ca-file trusts the certificates in PEM
// instead of the system's (a server with its own CA). Only a gallery whose
// build finished is published; one without items only with --allow-empty,
// since it would replace the published gallery with an empty page.
//
// Nothing is packed before the settings the upload needs are known to be
// there, and a publish that fails leaves no package behind: a new attempt
// packs the gallery again anyway.
#include "app/text.h"
#include "app/text_table.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/terminal_sink.h"
#include "gallery/gallery_names.h"
#include "gallery/gallery_readiness.h"
#include "publish/publisher.h"
#include "publish/upload_protocol.h"
#include "settings/settings.h"

#include <optional>

namespace cli {

void printLeftOut(const core::PackageReport& report);

namespace {

// A server address shorter than this counts as none, as in the window.
constexpr size_t kShortestServerAddress = 8;

struct PublishArguments {
    std::filesystem::path gallery;
    std::optional<std::u16string> albumName;
    std::optional<std::u16string> alias;
    std::filesystem::path caFile;
    bool allowEmpty = false;
};

std::optional<PublishArguments> parseArguments(const std::vector<std::string>& args) {
    PublishArguments parsed;
    bool haveGallery = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue = arg == "--name" || arg == "--alias" || arg == "--ca-file";
        if (takesValue && i + 1 >= args.size()) return std::nullopt;
        if (arg == "--name") {
            parsed.albumName = core::utf8ToUtf16(args[++i]);
        } else if (arg == "--alias") {
            parsed.alias = core::utf8ToUtf16(args[++i]);
        } else if (arg == "--ca-file") {
            parsed.caFile = args[++i];
        } else if (arg == "--allow-empty") {
            parsed.allowEmpty = true;
        } else if (!arg.starts_with("--") && !haveGallery) {
            parsed.gallery = arg;
            haveGallery = true;
        } else {
            return std::nullopt;
        }
    }
    if (!haveGallery) return std::nullopt;
    return parsed;
}

// The names to publish under: the ones given, the rest from the gallery.
std::optional<core::GalleryNames> namesToPublish(const PublishArguments& args) {
    if (args.albumName && args.alias) return core::GalleryNames{*args.albumName, *args.alias};
    const auto stored = core::readGalleryNames(args.gallery);
    if (!stored && !args.albumName) return std::nullopt;
    core::GalleryNames names;
    names.albumName = args.albumName.value_or(stored ? stored->albumName : std::u16string());
    names.alias = args.alias.value_or(stored ? stored->alias : std::u16string());
    return names;
}

// The settings an upload cannot do without, as the Options dialog labels them.
std::vector<std::u16string> missingSettings(const core::Settings& settings) {
    std::vector<std::u16string> missing;
    if (settings.publishCgi.size() < kShortestServerAddress) missing.push_back(core::lookupText(u"PublishCgi"));
    if (settings.userEmail.empty()) missing.push_back(core::lookupText(u"UserEmail"));
    if (settings.password.empty()) missing.push_back(core::lookupText(u"Password"));
    return missing;
}

int refuseMissingSettings(const std::vector<std::u16string>& missing) {
    std::u16string list;
    for (const std::u16string& label : missing) list += (list.empty() ? u" " : u", ") + label;
    printError(core::lookupText(u"PublishSettingsMissing") + list);
    printError(
        "set them with: albumtool options set url ADDRESS email ADDRESS, and: albumtool options set password -");
    return kExitFailure;
}

void removeFailedPackage(const std::filesystem::path& gallery) {
    std::error_code ignored;
    std::filesystem::remove(core::packagePathFor(gallery), ignored);
}

}  // namespace

int runPublish(const CommandContext& context) {
    const auto args = parseArguments(context.args);
    if (!args) return usageError(commandNamed("publish"));
    std::error_code ec;
    if (!std::filesystem::is_directory(args->gallery, ec)) {
        printError("no gallery folder " + args->gallery.string());
        return kExitFailure;
    }
    switch (core::galleryReadiness(args->gallery)) {
        case core::GalleryReadiness::Unfinished:
            printError(core::fromPath(args->gallery) + u": " + core::lookupText(u"GalleryUnfinished"));
            return kExitFailure;
        case core::GalleryReadiness::Empty:
            if (args->allowEmpty) break;
            printError(core::fromPath(args->gallery) + u": " + core::lookupText(u"GalleryEmpty") +
                       u" (--allow-empty publishes it anyway)");
            return kExitFailure;
        case core::GalleryReadiness::Finished:
            break;
    }
    const auto names = namesToPublish(*args);
    if (!names) {
        printError("cannot read the album name from " + (args->gallery / "galdata.js").string() +
                   " (not a built gallery?); give it with --name");
        return kExitFailure;
    }
    const auto missing = missingSettings(core::loadSettings(context.programFolder));
    if (!missing.empty()) return refuseMissingSettings(missing);

    core::PublishRequest request;
    request.programFolder = context.programFolder;
    request.galleryFolder = args->gallery;
    request.caFile = args->caFile;
    request.readNames = core::fixedNames(names->albumName, names->alias);

    core::JobControl control;
    control.begin();
    const StopOnInterrupt interruptHandler(control);
    TerminalSink sink;
    core::Publisher publisher(std::move(request), sink, control.uploadStopRequested);
    publisher.run();
    sink.finish();
    printLeftOut(publisher.packageReport());
    if (!publisher.published()) removeFailedPackage(args->gallery);

    printLine(core::lookupText(core::uploadOutcomeKey(publisher.published(), publisher.failureCode())));
    if (publisher.published() && !publisher.galleryAddress().empty()) {
        printLine(core::lookupText(u"GalleryAddress") + u" " + core::utf8ToUtf16(publisher.galleryAddress()));
    }
    return publisher.published() ? kExitSuccess : kExitFailure;
}

}  // namespace cli
