#pragma once
// The copy of a movie's original file that a gallery offers for download,
// without where it was taken and which device took it. Phones write the
// place into the container (QuickTime location keys, MP4's "©xyz", a
// Matroska LOCATION tag, XMP) and the device's make, model or serial beside
// it; a published copy would give a home's coordinates away. The copy keeps
// every video, audio and subtitle packet exactly as it is (a remux, no
// decoding) and the capture dates; timed metadata tracks, which may carry
// the place too, are left out. A movie with nothing to remove is copied
// byte for byte.
//
// Safe to call on any worker thread; every call owns all of its state.
#include "app/job_control.h"
#include "convert/conversion_failure.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace core {

enum class LocationPolicy {
    Remove,  // location and device identity are taken out
    Keep,    // the original is copied unchanged
};

// True for a container or stream metadata key that names a place or the
// recording device (location, GPS, "©xyz", ISO 6709, make, model, serial
// number, camera identity, XMP packets), in any letter case.
bool isPrivateMetadataKey(std::string_view key);

struct OriginalCopy {
    enum class Outcome {
        Copied,   // byte for byte: nothing to remove, or the policy keeps it
        Cleaned,  // remuxed without its location and device metadata
        Failed,   // no file is left at the target
        Stopped,  // a stop ended it; no file is left at the target
    };
    Outcome outcome = Outcome::Failed;
    std::string message;  // why it failed, for the user

    bool written() const { return outcome == Outcome::Copied || outcome == Outcome::Cleaned; }
};

// Writes the copy of `source` to `target` (whose extension names the
// container, the source's own), replacing a file of that name.
OriginalCopy copyMovieOriginal(const std::filesystem::path& source, const std::filesystem::path& target,
                               LocationPolicy policy, const StopFlag* stop = nullptr);

}  // namespace core
