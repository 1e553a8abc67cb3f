#include "imaging/picture_set_plan.h"

#include "imaging/quarter_turn.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"

#include <string>

namespace core {

using vips::VImage;

namespace {

bool hasArea(PictureSize size) { return size.width > 0 && size.height > 0; }

PictureSize storedOrientation(PictureSize turned, int32_t angle) {
    return swapsSides(angle) ? PictureSize{turned.height, turned.width} : turned;
}

bool isJpegLoader(const VImage& picture) {
    if (picture.get_typeof("vips-loader") != G_TYPE_STRING) return false;
    return std::string(picture.get_string("vips-loader")) == "jpegload";
}

// Scaling before the turn, with the sides swapped, is several times cheaper
// than turning the full picture and gives the same pixels. `source` has been
// box-shrunk already where that was shared with other sizes; a further whole
// factor this size alone allows is taken here (boxes of boxes are boxes), so
// libvips only does the final, at most 2x, filtered step.
PlannedPicture planSize(const VImage& source, PictureSize fitted, std::optional<int> quality, int32_t angle) {
    PlannedPicture planned{fitted, std::nullopt, quality};
    if (!hasArea(fitted)) return planned;
    const PictureSize stored = storedOrientation(fitted, angle);
    const int factor = boxShrinkFactor(source.width(), source.height(), {{stored.width, stored.height}});
    VImage picture = resizeExact(factor >= 2 ? boxShrink(source, factor) : source, stored.width, stored.height);
    if (turnsPicture(angle)) picture = picture.rot(vipsAngleFor(angle));
    planned.image = picture;
    return planned;
}

PlannedPicture planFullSize(const VImage& decoded, int32_t angle) {
    PlannedPicture planned{{decoded.width(), decoded.height()}, decoded, std::nullopt};
    if (swapsSides(angle)) planned.size = {decoded.height(), decoded.width()};
    if (turnsPicture(angle)) planned.image = decoded.rot(vipsAngleFor(angle));
    return planned;
}

}  // namespace

int jpegShrinkFactor(int32_t width, int32_t height, std::initializer_list<PictureSize> targets) {
    for (int factor : {8, 4, 2}) {
        const int64_t shrunkWidth = (int64_t{width} + factor - 1) / factor;
        const int64_t shrunkHeight = (int64_t{height} + factor - 1) / factor;
        bool bigEnough = true;
        for (const PictureSize& target : targets) {
            if (shrunkWidth < 2 * int64_t{target.width} || shrunkHeight < 2 * int64_t{target.height}) {
                bigEnough = false;
            }
        }
        if (bigEnough) return factor;
    }
    return 1;
}

std::optional<PictureSetPlan> planPictureSet(const std::filesystem::path& source, const Settings& settings,
                                             int32_t angle) {
    if (!ensureVipsStarted()) return std::nullopt;
    try {
        auto sequential = [] { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL); };
        // Opening reads the header only; the pixels are decoded by copy_memory below.
        VImage opened = VImage::new_from_file(source.c_str(), sequential());
        const PictureSize stored{opened.width(), opened.height()};
        const PictureSize turned = storedOrientation(stored, angle);

        const PictureSize small = fitInBox(turned.width, turned.height, settings.thumbWidth, settings.thumbHeight);
        const PictureSize medium = fitInBox(turned.width, turned.height, settings.imageWidth, settings.imageHeight);
        std::optional<PictureSize> large;
        if (settings.largeImageMode == DefaultImg) {
            large = turned;
        } else if (settings.largeImageMode == ResizeImg) {
            large = fitInBox(turned.width, turned.height, settings.largeWidth, settings.largeHeight);
        }

        if (settings.largeImageMode != DefaultImg && isJpegLoader(opened)) {
            const PictureSize noTarget{};
            const int factor = jpegShrinkFactor(stored.width, stored.height,
                                                {storedOrientation(small, angle), storedOrientation(medium, angle),
                                                 large ? storedOrientation(*large, angle) : noTarget});
            if (factor > 1) opened = VImage::new_from_file(source.c_str(), sequential()->set("shrink", factor));
        }

        // Every size reads this one decoded copy; it is freed with the last pipeline.
        const VImage decoded = jpegReady(opened).copy_memory();

        // The scaled sizes share one box-shrunk copy that is still at least twice
        // each of them; only the exact resize to each size is done apart.
        auto storedPair = [&](PictureSize size) {
            const PictureSize s = storedOrientation(size, angle);
            return std::pair<int, int>{s.width, s.height};
        };
        const std::pair<int, int> noTarget{0, 0};
        const int factor = boxShrinkFactor(decoded.width(), decoded.height(),
                                           {storedPair(small), storedPair(medium),
                                            large && settings.largeImageMode == ResizeImg ? storedPair(*large) : noTarget});
        const VImage scalingSource = factor >= 2 ? boxShrink(decoded, factor) : decoded;

        PictureSetPlan plan;
        plan.small = planSize(scalingSource, small, settings.thumbQuality, angle);
        plan.medium = planSize(scalingSource, medium, settings.imageQuality, angle);
        if (settings.largeImageMode == DefaultImg) {
            plan.large = planFullSize(decoded, angle);
        } else if (large) {
            plan.large = planSize(scalingSource, *large, settings.largeQuality, angle);
        }
        return plan;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

}  // namespace core
