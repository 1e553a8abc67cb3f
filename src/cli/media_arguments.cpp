/*
 * Turns command-line inputs into absolute, normalised paths and lets collectMedia sort them, then
 * reports what was found wanting. A missing input fails the whole call, hidden and unknown files
 * are only reported, and finding no media at all fails too.
 */
#include "cli/media_arguments.h"

#include "app/text.h"
#include "app/text_table.h"
#include "cli/command.h"
#include "intake/media_intake.h"

namespace cli {

namespace fs = std::filesystem;

std::optional<std::vector<fs::path>> collectMediaArguments(const std::vector<fs::path>& inputs) {
    std::vector<fs::path> absolute;
    // lexically_normal removes "." and ".." parts, so "./pics/../a.jpg" becomes the current folder
    // plus "a.jpg".
    for (const fs::path& input : inputs) absolute.push_back(fs::absolute(input).lexically_normal());
    core::CollectedMedia collected = core::collectMedia(absolute);
    if (!collected.missing.empty()) {
        for (const fs::path& missing : collected.missing) printError("no such file or folder: " + missing.string());
        return std::nullopt;
    }
    if (!collected.hidden.empty()) printError(core::lookupText(u"HiddenFilesSkipped") + u" " + core::fileNameList(collected.hidden));
    if (!collected.unknown.empty()) {
        printError(u"skipped, neither photos nor movies: " + core::fileNameList(collected.unknown));
    }
    if (collected.media.empty()) {
        std::string named;
        // The message names the inputs as they were typed, not their absolute forms.
        for (const fs::path& input : inputs) named += (named.empty() ? "" : ", ") + input.string();
        printError("no photos or movies in " + named);
        return std::nullopt;
    }
    return std::move(collected.media);
}

}  // namespace cli
