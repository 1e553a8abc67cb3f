// albumtool convert [--web] MOVIE OUTPUT WIDTHxHEIGHT: one movie converted the
// way the gallery build converts it (to FLV, or with --web to the MP4 web
// video), with a progress bar.
#include "app/job_control.h"
#include "cli/command.h"
#include "cli/interrupt.h"
#include "cli/terminal_sink.h"
#include "convert/video_converter.h"
#include "convert/movie_conversion.h"
#include "settings/settings.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace cli {

namespace {

struct BoxSize {
    int32_t width = 0;
    int32_t height = 0;
};

// "WIDTHxHEIGHT" with two whole numbers from 1 to the pipeline's largest box side.
std::optional<BoxSize> parseBox(const std::string& text) {
    // The text is split at the first x; "640x480" gives width 640 and height 480. An empty side,
    // trailing text such as "640x480p", a leading '+' or an overflowing number fails in from_chars
    // or the ptr checks. A negative number parses but fails the <= 0 test.
    const size_t separator = text.find('x');
    if (separator == std::string::npos) return std::nullopt;
    BoxSize box;
    const char* end = text.data() + text.size();
    const auto width = std::from_chars(text.data(), text.data() + separator, box.width);
    const auto height = std::from_chars(text.data() + separator + 1, end, box.height);
    if (width.ec != std::errc() || width.ptr != text.data() + separator || height.ec != std::errc() ||
        height.ptr != end || box.width <= 0 || box.height <= 0 || box.width > core::kMaxBoxSide ||
        box.height > core::kMaxBoxSide) {
        return std::nullopt;
    }
    return box;
}

}  // namespace

int runConvert(const CommandContext& context) {
    // --web is recognised only as the first argument.
    const bool web = !context.args.empty() && context.args[0] == "--web";
    const std::vector<std::string> args(context.args.begin() + (web ? 1 : 0), context.args.end());
    if (args.size() != 3) return usageError(commandNamed("convert"));
    const std::filesystem::path movie = args[0];
    const std::filesystem::path output = args[1];
    const auto box = parseBox(args[2]);
    if (!box) {
        printError("the box must be WIDTHxHEIGHT with numbers from 1 to " + std::to_string(core::kMaxBoxSide) + ", not " +
                   args[2]);
        // The specific message is printed first, then the command's usage.
        return usageError(commandNamed("convert"));
    }
    std::error_code error;
    // The error_code overload keeps a failed status query from throwing; it counts as not a
    // regular file.
    if (!std::filesystem::is_regular_file(movie, error)) {
        printError("cannot read movie " + movie.string());
        return kExitFailure;
    }

    core::JobControl control;
    control.begin();
    const StopOnInterrupt interruptHandler(control);
    TerminalSink sink;
    // The stop flag is passed by pointer so that Ctrl-C, through StopOnInterrupt, can end the
    // conversion.
    const core::Result<void> result =
        web ? core::convertToWebVideo(movie, output, box->width, box->height, sink, &control.stopRequested)
            : core::convertToFlv(movie, output, box->width, box->height, sink, &control.stopRequested);
    // The sink is finished before any message is printed, so the progress line is closed first.
    sink.finish();
    if (result) return kExitSuccess;
    // A stop and a failure get different messages, but both give the failure exit code.
    if (result.error().isStop()) {
        printError("stopped; nothing written");
        return kExitFailure;
    }
    printError("could not convert " + movie.string() + " (" + result.error().message() + "); nothing written");
    return kExitFailure;
}

}  // namespace cli
