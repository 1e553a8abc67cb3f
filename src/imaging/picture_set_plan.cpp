#include "imaging/picture_set_plan.h"

#include "app/file_io.h"
#include "app/media_limits.h"
#include "imaging/box_shrink_tap.h"
#include "imaging/quarter_turn.h"
#include "imaging/vips_operations.h"
#include "imaging/vips_runtime.h"

#include <algorithm>
#include <string>
#include <utility>

namespace core {

using vips::VImage;

namespace {

bool hasArea(PictureSize size) { return size.width > 0 && size.height > 0; }

PictureSize storedOrientation(PictureSize turned, int32_t angle) {
    return swapsSides(angle) ? PictureSize{turned.height, turned.width} : turned;
}

std::pair<int, int> storedPair(const std::optional<PlannedSize>& planned, int32_t angle) {
    if (!planned) return {0, 0};
    const PictureSize stored = storedOrientation(planned->size, angle);
    return {stored.width, stored.height};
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
std::optional<VImage> scaledAndTurned(const VImage& source, const PlannedSize& planned, int32_t angle) {
    if (!hasArea(planned.size)) return std::nullopt;
    const PictureSize stored = storedOrientation(planned.size, angle);
    const int factor = boxShrinkFactor(source.width(), source.height(), {{stored.width, stored.height}});
    VImage picture = resizeExact(factor >= 2 ? boxShrink(source, factor) : source, stored.width, stored.height);
    if (turnsPicture(angle)) picture = picture.rot(vipsAngleFor(angle));
    return picture;
}

// The display copy of a large copy bigger than kDisplayBox, at its quality.
std::optional<PlannedSize> displayCopyFor(const std::optional<PlannedSize>& large) {
    if (!large || !hasArea(large->size)) return std::nullopt;
    if (large->size.width <= kDisplayBox.width && large->size.height <= kDisplayBox.height) return std::nullopt;
    return PlannedSize{fitInBox(large->size.width, large->size.height, kDisplayBox.width, kDisplayBox.height),
                       large->quality};
}

// The tile copy of a `turned` picture, when it lies strictly between the
// medium copy and the picture itself, at the medium copy's quality.
std::optional<PlannedSize> tileCopyFor(PictureSize turned, const PlannedSize& medium) {
    const PictureSize tile = fitInBox(turned.width, turned.height, kTileBox.width, kTileBox.height);
    if (!hasArea(tile) || tile.width >= turned.width || tile.height >= turned.height) return std::nullopt;
    if (tile.width <= medium.size.width && tile.height <= medium.size.height) return std::nullopt;
    return PlannedSize{tile, medium.quality};
}

// The largest whole factor by which a width x height picture can be
// box-shrunk and still cover `target` (not twice it: the display copy is
// then made by one filtered step of less than 2x from that copy).
int coveringFactor(int width, int height, std::pair<int, int> target) {
    if (target.first <= 0 || target.second <= 0) return kMaxBoxShrinkFactor;
    return std::clamp(std::min(width / target.first, height / target.second), 1, kMaxBoxShrinkFactor);
}

void hand(const PictureSetPlan::Consumer& consumer, PictureKind kind, const PlannedSize& planned,
          const std::optional<VImage>& picture) {
    consumer(kind, planned, picture ? &*picture : nullptr);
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
    if (!isRegularFile(source) || !ensureVipsStarted()) return std::nullopt;
    try {
        auto options = [] { return VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL); };
        // Opening reads the header only; the pixels are decoded by produce().
        VImage opened = VImage::new_from_file(source.c_str(), options());
        // A few kilobytes can declare gigapixels: such a file is not decoded at all.
        if (exceedsPixelLimit(opened.width(), opened.height(), kMaxPicturePixels)) return std::nullopt;
        const PictureSize turned = storedOrientation({opened.width(), opened.height()}, angle);

        PictureSetPlan plan;
        plan.m_angle = angle;
        plan.m_small = {fitInBox(turned.width, turned.height, settings.thumbWidth, settings.thumbHeight),
                        settings.thumbQuality};
        plan.m_medium = {fitInBox(turned.width, turned.height, settings.imageWidth, settings.imageHeight),
                         settings.imageQuality};
        if (settings.largeMode() == LargeImageMode::DefaultImg) {
            plan.m_large = PlannedSize{turned, std::nullopt};
            plan.m_largeIsFull = true;
        } else if (settings.largeMode() == LargeImageMode::ResizeImg) {
            plan.m_large = PlannedSize{fitInBox(turned.width, turned.height, settings.largeWidth, settings.largeHeight),
                                       settings.largeQuality};
        }

        plan.m_tile = tileCopyFor(turned, plan.m_medium);
        plan.m_display = displayCopyFor(plan.m_large);

        if (!plan.m_largeIsFull && isJpegLoader(opened)) {
            const PictureSize none{};
            const int factor = jpegShrinkFactor(
                opened.width(), opened.height(),
                {storedOrientation(plan.m_small.size, angle), storedOrientation(plan.m_medium.size, angle),
                 plan.m_tile ? storedOrientation(plan.m_tile->size, angle) : none,
                 plan.m_large ? storedOrientation(plan.m_large->size, angle) : none,
                 plan.m_display ? storedOrientation(plan.m_display->size, angle) : none});
            if (factor > 1) opened = VImage::new_from_file(source.c_str(), options()->set("shrink", factor));
        }
        plan.m_source = jpegReady(opened);
        return plan;
    } catch (const vips::VError&) {
        return std::nullopt;
    }
}

void PictureSetPlan::produce(const Consumer& consumer) {
    // The scaled sizes share one box-shrunk copy that is still at least twice
    // each of them; only the rest of the way to each size is done apart.
    const std::pair<int, int> scaledLarge = m_largeIsFull ? std::pair<int, int>{0, 0} : storedPair(m_large, m_angle);
    const std::pair<int, int> display = storedPair(m_display, m_angle);
    const std::pair<int, int> tile = storedPair(m_tile, m_angle);
    const int sharedFactor = boxShrinkFactor(
        m_source.width(), m_source.height(),
        {storedPair(m_small, m_angle), storedPair(m_medium, m_angle), tile, scaledLarge, display});
    // While the full picture streams past, the copy it leaves must still
    // cover the display copy, which is only a little smaller than the full one.
    const int tapFactor =
        std::min(boxShrinkFactor(m_source.width(), m_source.height(),
                                 {storedPair(m_small, m_angle), storedPair(m_medium, m_angle), tile}),
                 coveringFactor(m_source.width(), m_source.height(), display));
    std::optional<VImage> shared;

    if (m_largeIsFull && !turnsPicture(m_angle) && tapFactor >= 2) {
        // The common case: the full picture is encoded straight from the
        // decoder, and the tap collects the shared copy on the way.
        const auto tap = BoxShrinkTap::create(m_source.width(), m_source.height(), m_source.bands(), tapFactor);
        hand(consumer, PictureKind::Large, *m_large, tap->attach(m_source));
        shared = tap->result();
        if (!shared) throw vips::VError("the picture was not read to its end");
    } else {
        // A turned full picture needs random access, and a set without the
        // full picture comes from a reduced decode anyway: decode into memory once.
        const VImage decoded = m_source.copy_memory();
        shared = sharedFactor >= 2 ? boxShrink(decoded, sharedFactor) : decoded;
        if (m_large) {
            std::optional<VImage> large;
            if (!m_largeIsFull) {
                large = scaledAndTurned(*shared, *m_large, m_angle);
            } else {
                large = turnsPicture(m_angle) ? decoded.rot(vipsAngleFor(m_angle)) : decoded;
            }
            hand(consumer, PictureKind::Large, *m_large, large);
        }
    }
    hand(consumer, PictureKind::Small, m_small, scaledAndTurned(*shared, m_small, m_angle));
    hand(consumer, PictureKind::Medium, m_medium, scaledAndTurned(*shared, m_medium, m_angle));
    if (m_tile) hand(consumer, PictureKind::Tile, *m_tile, scaledAndTurned(*shared, *m_tile, m_angle));
    if (m_display) hand(consumer, PictureKind::Display, *m_display, scaledAndTurned(*shared, *m_display, m_angle));
}

}  // namespace core
