/*
 * Makes a gallery still for a movie. A frame grabber writes a BMP beside the target, which is
 * re-encoded as JPEG and then deleted. A placeholder from the program folder fills in when no JPEG
 * exists. Grab errors show a status line for a second before the work goes on.
 */
#include "imaging/movie_still.h"

#include "app/file_io.h"
#include "app/text.h"
#include "app/text_table.h"
#include "imaging/frame_grabber.h"
#include "imaging/jpeg_conversion.h"

#include <chrono>
#include <exception>
#include <system_error>
#include <thread>

namespace core {

namespace {

// How long the failure text stays up before the work goes on; the sleep blocks this thread.
constexpr auto kFailureTextTime = std::chrono::milliseconds(1000);

// True when the grab failed with an error (not merely: no movie, no frame).
bool grabFailed(const std::filesystem::path& movie, const std::filesystem::path& bmp, const StopFlag* stop) {
    try {
        FrameGrabber grabber;
        return grabber.grab(movie, bmp, stop) == GrabOutcome::Failed;
    } catch (const std::exception&) {
        // An exception from the grabber also counts as a failure, so the status text is shown
        // instead of the exception leaving makeMovieStill.
        return true;
    }
}

}  // namespace

std::u16string movieBaseName(const std::filesystem::path& movie) {
    const std::u16string name = fromPath(movie.filename());
    // For "clip.final.mp4" the last dot gives "clip.final".
    const size_t dot = name.rfind(u'.');
    // A name without '.' keeps all of it: cutting it to nothing would give a
    // hidden ".jpg" shared by every such movie.
    return dot == std::u16string::npos ? name : name.substr(0, dot);
}

std::filesystem::path makeMovieStill(const std::filesystem::path& movie, const std::filesystem::path& destinationFolder,
                                     const std::filesystem::path& programFolder, JobSink& sink, const StopFlag* stop,
                                     bool* tookFrame) {
    if (tookFrame) *tookFrame = false;
    const std::u16string stem = movieBaseName(movie);
    const std::filesystem::path bmp = destinationFolder / toPath(stem + u".bmp");
    const std::filesystem::path still = destinationFolder / toPath(stem + u".jpg");

    if (grabFailed(movie, bmp, stop)) {
        sink.post(job::Status{lookupText(u"CantCreatePreviewFromMovie")});
        std::this_thread::sleep_for(kFailureTextTime);
    }
    // This check runs whether or not the grab failed, so a BMP with content written before a
    // failure is still converted.
    if (fileSize(bmp) > 0) {
        const bool converted = convertPictureToJpeg(bmp, still);
        if (tookFrame) *tookFrame = converted;
        std::error_code ignored;
        std::filesystem::remove(bmp, ignored);
    }
    if (fileSize(still) < 0) {
        std::error_code ignored;
        std::filesystem::copy_file(programFolder / "html" / "video.jpg", still,
                                   std::filesystem::copy_options::overwrite_existing, ignored);
    }
    return still;
}

}  // namespace core
