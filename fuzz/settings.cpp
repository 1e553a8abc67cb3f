// The settings file ("options.cfg") and the sizes it feeds into the picture
// plan: any bytes load, save back to the same values, and give a plan (and,
// where the sizes are small enough to be quick, the pictures) without
// undefined behaviour.
#include "fuzz_check.h"
#include "imaging/fit_in_box.h"
#include "imaging/picture_set.h"
#include "imaging/picture_set_plan.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>

namespace {

bool sameValues(const core::Settings& a, const core::Settings& b) {
    return core::encodeSettings(a) == core::encodeSettings(b);
}

// A small picture to plan from, made once.
const std::filesystem::path& samplePicture() {
    static const std::filesystem::path path = [] {
        const std::filesystem::path made = fuzz::scratchPath("sample.jpg");
        fuzz::check(core::ensureVipsStarted(), "libvips starts");
        vips::VImage::black(37, 23, vips::VImage::option()->set("bands", 3)).jpegsave(made.c_str());
        return made;
    }();
    return path;
}

bool quickToMake(const core::PictureSetPlan& plan) {
    auto small = [](core::PictureSize size) { return size.width <= 256 && size.height <= 256; };
    return small(plan.small().size) && small(plan.medium().size) && (!plan.large() || small(plan.large()->size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const core::Settings stored = core::decodeSettings(bytes);
    const std::string encoded = core::encodeSettings(stored);
    fuzz::check(encoded.size() == core::kSettingsFileSize, "a saved file is always 1458 bytes");
    fuzz::check(sameValues(core::decodeSettings(encoded), stored), "saving and loading keeps every value");

    // The same bytes through the file.
    const std::filesystem::path folder = fuzz::scratchPath("program");
    std::filesystem::create_directories(folder);
    fuzz::writeBytes(folder / "options.cfg", bytes);
    fuzz::check(sameValues(core::loadSettings(folder), stored), "loading the file decodes its bytes");

    // The pure size arithmetic takes the stored values as they are.
    for (const core::PictureSize source : {core::PictureSize{37, 23}, core::PictureSize{1, 60000},
                                           core::PictureSize{60000, 1}, core::PictureSize{INT32_MAX, INT32_MAX}}) {
        core::fitInBox(source.width, source.height, stored.thumbWidth, stored.thumbHeight);
        core::fitInBox(source.width, source.height, stored.imageWidth, stored.imageHeight);
        core::fitInBox(source.width, source.height, stored.largeWidth, stored.largeHeight);
        core::boxShrinkFactor(source.width, source.height,
                              {{stored.thumbWidth, stored.thumbHeight}, {stored.imageWidth, stored.imageHeight},
                               {stored.largeWidth, stored.largeHeight}});
        core::jpegShrinkFactor(source.width, source.height,
                               {{stored.thumbWidth, stored.thumbHeight}, {stored.largeWidth, stored.largeHeight}});
    }

    // The pipeline works with the sane sizes, the way the build uses them.
    const core::Settings sane = core::withPipelineSizes(stored);
    const int32_t angle = stored.rowsNum;  // any value: only 90, 180 and 270 turn
    const auto plan = core::planPictureSet(samplePicture(), sane, angle);
    fuzz::check(plan.has_value(), "the sample picture plans");
    for (const core::PictureSize planned : {plan->small().size, plan->medium().size}) {
        fuzz::check(planned.width <= core::kMaxBoxSide && planned.height <= core::kMaxBoxSide,
                    "planned sizes stay within the largest box");
    }
    if (quickToMake(*plan)) {
        const auto pictures = core::encodePictureSet(samplePicture(), sane, angle);
        fuzz::check(pictures.has_value(), "the sample picture is made");
        fuzz::check(pictures->small.size == plan->small().size, "the small picture has the planned size");
    }
    return 0;
}
