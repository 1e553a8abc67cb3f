/*
 * Tests the gallery picture-set builder end to end. Each test writes synthetic sources, runs
 * makePictureSet or the two-step encodePictureSet plus writePictureSet, and reads the outputs back
 * with libvips. Outputs land in sub-folders of a gallery folder: p, w and f for small, medium and
 * large, plus tile and display folders. The cases cover sizes under turns and large-image modes,
 * scaling accuracy against a plain resize, Huffman tables, metadata stripping, qualities,
 * stopping, name collisions, undecodable input, and results that do not depend on the thread.
 */
#include "imaging/picture_set.h"

#include "picture_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <vector>

using namespace core;
using imaging_test::Corner;
using imaging_test::decodedSize;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

namespace {

// A gallery folder with its "p", "w" and "f" sub-folders.
class GalleryFolder {
public:
    // Only p, w and f are created beforehand; the tile and display folders are left to the writer,
    // which the tests rely on when checking that those folders exist only when there is a copy.
    GalleryFolder() {
        for (const char* sub : {"p", "w", "f"}) std::filesystem::create_directory(m_dir / sub);
    }
    const std::filesystem::path& path() const { return m_dir.path(); }
    std::filesystem::path file(const char* sub, const std::string& name) const { return m_dir / sub / name; }
    // Counts entries in p, w and f only, so tile and display copies never show up here;
    // directory_iterator would throw if one of these folders were missing.
    size_t fileCount() const {
        size_t count = 0;
        for (const char* sub : {"p", "w", "f"}) {
            count += std::distance(std::filesystem::directory_iterator(m_dir / sub), {});
        }
        return count;
    }

private:
    TempDir m_dir;
};

// Default settings with only the large mode changed, stored through storedValue as the numeric
// form largeImageMode holds.
Settings settingsWithMode(LargeImageMode mode) {
    Settings settings;
    settings.largeImageMode = storedValue(mode);
    return settings;
}

// A gradient picture of width x height in `folder`, made the first time it is asked for.
std::filesystem::path gradientPicture(const TempDir& folder, int width, int height) {
    // The size is in the file name, so repeated sizes in one TempDir share a source; 641 x 479 is
    // written once for three cases.
    const auto source = folder / (std::to_string(width) + "x" + std::to_string(height) + ".jpg");
    if (!std::filesystem::exists(source)) imaging_test::writeGradientPicture(source, width, height);
    return source;
}

TEST(PictureSet, SizesFollowTheBoxesTheTurnAndTheLargeMode) {
    using Size = std::optional<PictureSize>;
    const Size none;
    struct Case {
        int width, height;
        int32_t angle;
        int32_t mode;
        Size small, medium, large;
    };
    // Small, medium and resized large copies fit the turned picture into 100 x 100, 400 x 300 and
    // 800 x 600, rounded down. For example, 333 x 777 at 270 becomes 777 x 333, so medium is 400 x
    // 171. 50 x 50 is enlarged to 300 x 300 and 600 x 600, and 45 leaves the picture unturned.
    // DefaultImg keeps the source size for the large copy. A side that rounds to 0 gives no file,
    // and NoImg or unknown mode 7 gives no large copy.
    const Case cases[] = {
        {4000, 3000, 0, storedValue(LargeImageMode::DefaultImg), PictureSize{100, 75}, PictureSize{400, 300}, PictureSize{4000, 3000}},
        {4000, 3000, 90, storedValue(LargeImageMode::DefaultImg), PictureSize{75, 100}, PictureSize{225, 300}, PictureSize{3000, 4000}},
        {4000, 3000, 180, storedValue(LargeImageMode::ResizeImg), PictureSize{100, 75}, PictureSize{400, 300}, PictureSize{800, 600}},
        {3000, 2000, 0, storedValue(LargeImageMode::ResizeImg), PictureSize{100, 66}, PictureSize{400, 266}, PictureSize{800, 533}},
        {641, 479, 45, storedValue(LargeImageMode::DefaultImg), PictureSize{100, 74}, PictureSize{400, 298}, PictureSize{641, 479}},
        {333, 777, 270, storedValue(LargeImageMode::ResizeImg), PictureSize{100, 42}, PictureSize{400, 171}, PictureSize{800, 342}},
        {50, 50, 0, storedValue(LargeImageMode::ResizeImg), PictureSize{100, 100}, PictureSize{300, 300}, PictureSize{600, 600}},
        {1, 2000, 0, storedValue(LargeImageMode::DefaultImg), none, none, PictureSize{1, 2000}},
        {2000, 20, 90, storedValue(LargeImageMode::ResizeImg), PictureSize{1, 100}, PictureSize{3, 300}, PictureSize{6, 600}},
        {2000, 1, 0, storedValue(LargeImageMode::ResizeImg), none, none, none},
        {641, 479, 0, storedValue(LargeImageMode::NoImg), PictureSize{100, 74}, PictureSize{400, 298}, none},
        {641, 479, 0, 7, PictureSize{100, 74}, PictureSize{400, 298}, none},  // unknown mode: no large picture
    };
    TempDir sources;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " angle " << c.angle << " mode " << c.mode);
        const auto source = gradientPicture(sources, c.width, c.height);
        // A fresh gallery per case, so fileCount sees only this case's outputs.
        GalleryFolder gallery;
        Settings settings;
        settings.largeImageMode = c.mode;
        makePictureSet(gallery.path(), source, u"pic.jpg", settings, c.angle);

        EXPECT_EQ(decodedSize(gallery.file("p", "pic.jpg")), c.small);
        EXPECT_EQ(decodedSize(gallery.file("w", "pic.jpg")), c.medium);
        EXPECT_EQ(decodedSize(gallery.file("f", "pic.jpg")), c.large);
        // fileCount ignores the tile and display folders, so it must equal just the number of
        // expected p, w and f copies.
        EXPECT_EQ(gallery.fileCount(), size_t(c.small.has_value() + c.medium.has_value() + c.large.has_value()));
    }
}

TEST(PictureSet, QuarterTurnsMoveTheMarkedCornerInEverySize) {
    TempDir sources;
    const auto source = sources / "marked.jpg";
    // Large enough that the unturned set streams the full picture while the
    // small sizes are collected on the way; turned sets decode into memory.
    imaging_test::writeMarkedCornerPicture(source, 2401, 1801);
    // Quarter turns carry the top-left block clockwise; 45 and -90 are not taken as turns and
    // leave it top-left.
    const std::pair<int32_t, Corner> cases[] = {
        {0, Corner::TopLeft},       {90, Corner::TopRight}, {180, Corner::BottomRight},
        {270, Corner::BottomLeft},  {45, Corner::TopLeft},  {-90, Corner::TopLeft},
    };
    for (const auto& [angle, corner] : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << angle);
        GalleryFolder gallery;
        makePictureSet(gallery.path(), source, u"m.jpg", Settings{}, angle);
        for (const char* sub : {"p", "w", "f"}) {
            SCOPED_TRACE(sub);
            ASSERT_TRUE(std::filesystem::exists(gallery.file(sub, "m.jpg")));
            // brightestCorner samples a quarter of each side, matching the block's size, so the
            // mark fills the sampled corner in every output size.
            EXPECT_EQ(imaging_test::brightestCorner(gallery.file(sub, "m.jpg")), corner);
        }
    }
}

TEST(PictureSet, ScaledSizesMatchAFilteredResizeOfTheFullPicture) {
    TempDir sources;
    struct Output {
        const char* sub;
        PictureSize size;
        double tolerance;  // mean difference; JPEG noise grows as squares get smaller
    };
    struct Case {
        int width, height;
        LargeImageMode mode;
        std::vector<Output> outputs;
    };
    // The 4001 x 3001 picture streams its full size past the box-shrink tap,
    // whose copy must still cover the display copy; the 3001 x 2003 one is
    // decoded into memory for its display copy.
    const Case cases[] = {
        {3001, 2003, LargeImageMode::ResizeImg,
         {{"p", {100, 66}, 5.0}, {"w", {400, 266}, 2.0}, {"t", {800, 533}, 1.0}, {"f", {800, 533}, 1.0}}},
        {3001, 2003, LargeImageMode::DefaultImg,
         {{"p", {100, 66}, 5.0}, {"w", {400, 266}, 2.0}, {"t", {800, 533}, 1.0}, {"d", {1600, 1067}, 1.0}}},
        {4001, 3001, LargeImageMode::DefaultImg,
         {{"p", {100, 75}, 5.0}, {"w", {399, 300}, 2.0}, {"t", {799, 600}, 1.0}, {"d", {1600, 1200}, 1.0}}},
    };
    // As an example of the expected sizes, 4001 x 3001 in the 400 x 300 box uses scale
    // min(400/4001, 300/3001), which gives 399.9 x 300, kept as 399 x 300.
    for (const Case& c : cases) {
        const auto source = sources / ("checker" + std::to_string(c.width) + ".jpg");
        // Period 601 gives squares hundreds of source pixels wide, so every output still has clean
        // edges to compare; the file is shared by both 3001-wide cases.
        if (!std::filesystem::exists(source)) imaging_test::writeCheckerPicture(source, c.width, c.height, 601);
        // copy_memory decodes the source once, so every reference resize below reads the same
        // pixels.
        const vips::VImage full = vips::VImage::new_from_file(source.c_str()).copy_memory();
        GalleryFolder gallery;
        makePictureSet(gallery.path(), source, u"m.jpg", settingsWithMode(c.mode), 0);
        for (const auto& [sub, size, tolerance] : c.outputs) {
            SCOPED_TRACE(testing::Message() << c.width << " " << sub << " mode " << storedValue(c.mode));
            const vips::VImage ours = vips::VImage::new_from_file(gallery.file(sub, "m.jpg").c_str());
            // resize takes a horizontal scale and a separate vscale, so the reference lands on
            // exactly the output's size; 3001 x 2003 to 100 x 66 uses 100/3001 and 66/2003.
            const vips::VImage reference =
                full.resize(double(size.width) / full.width(),
                            vips::VImage::option()->set("vscale", double(size.height) / full.height()));
            ASSERT_EQ(ours.width(), reference.width());
            ASSERT_EQ(ours.height(), reference.height());
            // Every edge must sit where a plain resize puts it: a wrong scale, an
            // offset or a missing prefilter leaves large differences along them.
            const double difference = (ours.cast(VIPS_FORMAT_INT) - reference.cast(VIPS_FORMAT_INT)).abs().avg();
            EXPECT_LT(difference, tolerance);
        }
    }
}

// A large copy bigger than a screen gets a display copy fitted into the
// display box, in "d" under the same name; one that fits gets none.
TEST(PictureSet, LargeCopiesBiggerThanTheDisplayBoxGetADisplayCopy) {
    using Size = std::optional<PictureSize>;
    struct Case {
        int width, height;
        int32_t angle;
        LargeImageMode mode;
        int largeBox;
        Size large, display;
    };
    // Display copies fit the large copy into 1600 x 1200 after the turn; 2000 x 160 scales by 0.8
    // to 1600 x 128. A large copy that is exactly 1600 x 1200, or is resized to that by a 1600
    // box, gets none, and NoImg has no large copy and so no display copy.
    const Case cases[] = {
        {3400, 2550, 0, LargeImageMode::DefaultImg, 0, PictureSize{3400, 2550}, PictureSize{1600, 1200}},
        {3400, 2550, 90, LargeImageMode::DefaultImg, 0, PictureSize{2550, 3400}, PictureSize{1200, 1600}},
        {2400, 1800, 270, LargeImageMode::DefaultImg, 0, PictureSize{1800, 2400}, PictureSize{1200, 1600}},
        {2000, 160, 0, LargeImageMode::DefaultImg, 0, PictureSize{2000, 160}, PictureSize{1600, 128}},
        {1600, 1200, 0, LargeImageMode::DefaultImg, 0, PictureSize{1600, 1200}, std::nullopt},  // fits exactly
        {3400, 2550, 0, LargeImageMode::ResizeImg, 2000, PictureSize{2000, 1500}, PictureSize{1600, 1200}},
        {3400, 2550, 0, LargeImageMode::ResizeImg, 1600, PictureSize{1600, 1200}, std::nullopt},
        {3400, 2550, 0, LargeImageMode::NoImg, 0, std::nullopt, std::nullopt},
    };
    TempDir sources;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " angle " << c.angle << " mode "
                                        << storedValue(c.mode) << " box " << c.largeBox);
        const auto source = gradientPicture(sources, c.width, c.height);
        Settings settings = settingsWithMode(c.mode);
        // largeBox 0 keeps the default large box; otherwise the resized large copy fits a square
        // box of that side, so 3400 x 2550 into 2000 gives 2000 x 1500.
        if (c.largeBox) settings.largeWidth = settings.largeHeight = c.largeBox;
        // A low large quality, so the comparison below can see the display copy inherit it.
        settings.largeQuality = 60;
        const auto data = encodePictureSet(source, settings, c.angle);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->display.has_value(), c.display.has_value());
        GalleryFolder gallery;
        writePictureSet(gallery.path(), u"pic.jpg", *data);
        EXPECT_EQ(decodedSize(gallery.file("f", "pic.jpg")), c.large);
        EXPECT_EQ(decodedSize(gallery.path() / kDisplayFolder / "pic.jpg"), c.display);
        // The display folder is created only when there is a display copy to write.
        EXPECT_EQ(std::filesystem::exists(gallery.path() / kDisplayFolder), c.display.has_value());
        if (c.display && c.mode == LargeImageMode::ResizeImg) {
            // The display copy stands in for the large one: it has the large one's quality.
            Settings finer = settings;
            finer.largeQuality = 95;
            const auto finerData = encodePictureSet(source, finer, c.angle);
            ASSERT_TRUE(finerData && finerData->display);
            // Same source and turn with only largeQuality raised to 95: a smaller display JPEG at
            // 60 shows the display copy is encoded at largeQuality.
            EXPECT_LT(data->display->jpeg.size(), finerData->display->jpeg.size());
        }
    }
}

// A picture bigger than the tile box whose medium copy is smaller gets a tile
// copy fitted into that box, in "t" under the same name, at the medium
// copy's quality; others get none.
TEST(PictureSet, PicturesBiggerThanTheTileBoxGetATileCopy) {
    using Size = std::optional<PictureSize>;
    struct Case {
        int width, height;
        int32_t angle;
        LargeImageMode mode;
        int mediumBox;  // 0: the default 400 x 300
        Size tile;
    };
    // Tiles fit into 800 x 600 after the turn; 3400 x 2550 at 90 becomes 2550 x 3400 and scales by
    // 600/3400 to 450 x 600. NoImg still gets a tile, since a tile needs no large copy. 800 x 600
    // and smaller get none, and so does a picture whose 800 medium box already makes a copy as big
    // as the tile.
    const Case cases[] = {
        {3400, 2550, 0, LargeImageMode::DefaultImg, 0, PictureSize{800, 600}},
        {3400, 2550, 90, LargeImageMode::DefaultImg, 0, PictureSize{450, 600}},
        {1200, 1600, 0, LargeImageMode::DefaultImg, 0, PictureSize{450, 600}},  // no display copy, a tile copy
        {2000, 160, 0, LargeImageMode::DefaultImg, 0, PictureSize{800, 64}},
        {1000, 750, 0, LargeImageMode::NoImg, 0, PictureSize{800, 600}},
        {800, 600, 0, LargeImageMode::DefaultImg, 0, std::nullopt},   // the picture itself
        {640, 480, 0, LargeImageMode::DefaultImg, 0, std::nullopt},   // smaller than the box
        {3400, 2550, 0, LargeImageMode::DefaultImg, 800, std::nullopt},  // the medium copy is as big
    };
    TempDir sources;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " angle " << c.angle << " mode "
                                        << storedValue(c.mode) << " medium " << c.mediumBox);
        const auto source = gradientPicture(sources, c.width, c.height);
        Settings settings = settingsWithMode(c.mode);
        // A square medium box of mediumBox pixels replaces the default.
        if (c.mediumBox) settings.imageWidth = settings.imageHeight = c.mediumBox;
        settings.imageQuality = 60;
        const auto data = encodePictureSet(source, settings, c.angle);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->tile.has_value(), c.tile.has_value());
        GalleryFolder gallery;
        writePictureSet(gallery.path(), u"pic.jpg", *data);
        EXPECT_EQ(decodedSize(gallery.path() / kTileFolder / "pic.jpg"), c.tile);
        EXPECT_EQ(std::filesystem::exists(gallery.path() / kTileFolder), c.tile.has_value());
        if (data->tile) EXPECT_EQ(data->tile->size, c.tile);
        // Checked only unturned: comparing against imageQuality 95 shows the tile is encoded at
        // the medium copy's quality.
        if (c.tile && c.angle == 0) {
            Settings finer = settings;
            finer.imageQuality = 95;
            const auto finerData = encodePictureSet(source, finer, c.angle);
            ASSERT_TRUE(finerData && finerData->tile);
            EXPECT_LT(data->tile->jpeg.size(), finerData->tile->jpeg.size());
        }
    }
}

// libjpeg's standard DC luminance table, which a JPEG written without
// optimised Huffman tables carries: the code counts for lengths 1 to 16.
constexpr unsigned char kStandardDcLuminanceCounts[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};

// Whether any Huffman table of the JPEG is libjpeg's standard DC luminance table.
bool hasStandardDcTable(const std::string& jpeg) {
    // Walks the marker segments after the two-byte start-of-image marker. Each segment is 0xFF, a
    // marker byte and a big-endian length that counts itself but not the marker, hence the step of
    // 2 + length.
    for (size_t at = 2; at + 4 <= jpeg.size();) {
        // A byte other than 0xFF where a segment should start ends the search with no match.
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return false;
        const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        const size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) | static_cast<unsigned char>(jpeg[at + 3]);
        if (marker == 0xDA) return false;  // the scan starts: every table has been seen
        // A Huffman-table segment can hold several tables, each a class/id byte, 16 code counts,
        // then as many symbol bytes as the counts add up to.
        if (marker == 0xC4) {
            for (size_t table = at + 4; table + 17 <= at + 2 + length;) {
                size_t codes = 0;
                for (int i = 0; i < 16; ++i) codes += static_cast<unsigned char>(jpeg[table + 1 + i]);
                // Only the 16 counts are compared, not the symbols that follow.
                if (std::memcmp(jpeg.data() + table + 1, kStandardDcLuminanceCounts, 16) == 0) return true;
                // Skips this table's counts and symbols to reach the next table in the segment.
                table += 17 + codes;
            }
        }
        at += 2 + length;
    }
    return false;
}

// Every copy shown on a screen has optimised Huffman tables; only a large
// copy bigger than the display box keeps the standard ones.
TEST(PictureSet, CopiesUpToTheDisplaySizeUseOptimisedHuffmanTables) {
    TempDir sources;
    const auto source = sources / "g.jpg";
    imaging_test::writeGradientPicture(source, 2001, 1501);
    // A plain libvips JPEG save is checked first, to show the detector finds the standard table in
    // a non-optimised file.
    const auto standard = vips::VImage::new_from_file(source.c_str()).jpegsave_buffer();
    size_t standardLength = 0;
    const void* standardBytes = vips_blob_get(standard, &standardLength);
    ASSERT_TRUE(hasStandardDcTable(std::string(static_cast<const char*>(standardBytes), standardLength)));
    // jpegsave_buffer hands back a blob reference that must be released; its bytes were already
    // copied into the string.
    vips_area_unref(VIPS_AREA(standard));

    Settings fitted = settingsWithMode(LargeImageMode::ResizeImg);
    fitted.largeWidth = fitted.largeHeight = 1600;
    // Default settings keep the 2001 x 1501 large copy, wider than the display box; the fitted
    // settings resize it to 1600 wide, so only the first set has a standard-table copy.
    for (const Settings& settings : {Settings{}, fitted}) {
        const auto data = encodePictureSet(source, settings, 0);
        ASSERT_TRUE(data && data->large);
        std::vector<const EncodedPicture*> pictures = {&data->small, &data->medium, &*data->large};
        if (data->display) pictures.push_back(&*data->display);
        ASSERT_TRUE(data->tile);
        pictures.push_back(&*data->tile);
        for (const EncodedPicture* picture : pictures) {
            SCOPED_TRACE(testing::Message() << picture->size.width << "x" << picture->size.height);
            ASSERT_FALSE(picture->jpeg.empty());
            // Only width is compared with the display box; for these landscape copies that decides
            // it.
            const bool biggerThanAScreen = picture->size.width > kDisplayBox.width;
            EXPECT_EQ(hasStandardDcTable(picture->jpeg), biggerThanAScreen);
        }
    }
}

TEST(PictureSet, OutputsCarryNoMetadataAndIgnoreTheExifOrientation) {
    TempDir sources;
    const auto source = sources / "tagged.jpg";
    // Orientation 6 goes into EXIF, which gives the source metadata for the check below.
    imaging_test::writeGradientPicture(source, 600, 400, 6);  // "turn 90 degrees to show"
    ASSERT_TRUE(imaging_test::hasMetadata(source));
    for (const LargeImageMode mode : {LargeImageMode::DefaultImg, LargeImageMode::ResizeImg}) {
        SCOPED_TRACE(storedValue(mode));
        GalleryFolder gallery;
        makePictureSet(gallery.path(), source, u"t.jpg", settingsWithMode(mode), 0);
        // Outputs stay landscape, fitted like the unturned 600 x 400, so the EXIF tag is not
        // applied.
        EXPECT_EQ(decodedSize(gallery.file("p", "t.jpg")), (PictureSize{100, 66}));
        EXPECT_EQ(decodedSize(gallery.file("w", "t.jpg")), (PictureSize{400, 266}));
        const PictureSize large = mode == LargeImageMode::DefaultImg ? PictureSize{600, 400} : PictureSize{800, 533};
        EXPECT_EQ(decodedSize(gallery.file("f", "t.jpg")), large);
        for (const char* sub : {"p", "w", "f"}) {
            SCOPED_TRACE(sub);
            EXPECT_FALSE(imaging_test::hasMetadata(gallery.file(sub, "t.jpg")));
        }
    }
}

TEST(PictureSet, QualitiesComeFromTheSettings) {
    TempDir sources;
    const auto source = sources / "g.jpg";
    imaging_test::writeGradientPicture(source, 1200, 900);
    Settings low = settingsWithMode(LargeImageMode::ResizeImg);
    // Quality 5 against 100 must at least halve every copy's size.
    low.thumbQuality = low.imageQuality = low.largeQuality = 5;
    Settings high = low;
    high.thumbQuality = high.imageQuality = high.largeQuality = 100;
    const auto lowData = encodePictureSet(source, low, 0);
    const auto highData = encodePictureSet(source, high, 0);
    ASSERT_TRUE(lowData && highData && lowData->large && highData->large);
    EXPECT_LT(lowData->small.jpeg.size() * 2, highData->small.jpeg.size());
    EXPECT_LT(lowData->medium.jpeg.size() * 2, highData->medium.jpeg.size());
    EXPECT_LT(lowData->large->jpeg.size() * 2, highData->large->jpeg.size());

    // Values outside 0..100 (a damaged settings file) still give pictures.
    Settings odd = low;
    // 0 and 500 lie outside 0..100; the test asks only for non-empty small and medium copies.
    odd.thumbQuality = 0;
    odd.imageQuality = 500;
    const auto oddData = encodePictureSet(source, odd, 0);
    ASSERT_TRUE(oddData);
    EXPECT_FALSE(oddData->small.jpeg.empty());
    EXPECT_FALSE(oddData->medium.jpeg.empty());
}

// A stop asked while libvips computes makes the encoding give up: a stop
// must not wait for a large photo.
TEST(PictureSet, AStopEndsTheEncoding) {
    TempDir sources;
    const auto source = sources / "g.jpg";
    imaging_test::writeGradientPicture(source, 1200, 900);
    const Settings settings = settingsWithMode(LargeImageMode::ResizeImg);
    StopFlag stop{false};
    // With the flag clear the same call succeeds, so the failures below come from the stop alone;
    // both a turned and an unturned encode are checked.
    EXPECT_TRUE(encodePictureSet(source, settings, 90, &stop));
    stop = true;
    EXPECT_FALSE(encodePictureSet(source, settings, 90, &stop));
    EXPECT_FALSE(encodePictureSet(source, settings, 0, &stop));
}

TEST(PictureSet, NamePrefixChecksInSmallAndMediumFolders) {
    TempDir sources;
    const auto source = sources / "g.jpg";
    imaging_test::writeGradientPicture(source, 300, 200);

    {
        // A non-empty "a.jpg" in p: the set goes under "ia.jpg"; a non-empty
        // "ia.jpg" in w then makes it "iia.jpg" for medium and large.
        GalleryFolder gallery;
        // p has a.jpg taken, so the set becomes ia.jpg; w has ia.jpg taken, so medium and large
        // become iia.jpg, and f's iia.jpg is overwritten. That leaves p with a.jpg and ia.jpg, w
        // with ia.jpg and iia.jpg, and f with iia.jpg, five in all.
        writeFile(gallery.file("p", "a.jpg"), "old small");
        writeFile(gallery.file("w", "ia.jpg"), "old medium");
        writeFile(gallery.file("f", "iia.jpg"), "old large");
        makePictureSet(gallery.path(), source, u"a.jpg", Settings{}, 0);
        EXPECT_EQ(readFile(gallery.file("p", "a.jpg")), "old small");
        EXPECT_EQ(decodedSize(gallery.file("p", "ia.jpg")), (PictureSize{100, 66}));
        EXPECT_FALSE(std::filesystem::exists(gallery.file("w", "a.jpg")));
        EXPECT_EQ(readFile(gallery.file("w", "ia.jpg")), "old medium");
        EXPECT_EQ(decodedSize(gallery.file("w", "iia.jpg")), (PictureSize{400, 266}));
        EXPECT_EQ(decodedSize(gallery.file("f", "iia.jpg")), (PictureSize{300, 200}));  // replaced, no check
        EXPECT_EQ(gallery.fileCount(), 5u);
    }
    {
        // Empty files do not count as taken; non-ASCII names pass through.
        GalleryFolder gallery;
        // The UTF-8 bytes of the name passed below; this empty file is overwritten, leaving three
        // files.
        writeFile(gallery.file("p", "\xC3\xA4.jpg"), "");
        makePictureSet(gallery.path(), source, u"\u00E4.jpg", Settings{}, 0);
        EXPECT_EQ(decodedSize(gallery.file("p", "\xC3\xA4.jpg")), (PictureSize{100, 66}));
        EXPECT_EQ(decodedSize(gallery.file("w", "\xC3\xA4.jpg")), (PictureSize{400, 266}));
        EXPECT_EQ(gallery.fileCount(), 3u);
    }
}

TEST(PictureSet, UndecodableSourcesWriteNothing) {
    TempDir sources;
    writeFile(sources / "text.jpg", "this is not a picture");
    writeFile(sources / "empty.jpg", "");
    // A missing file, text, an empty file and a directory must all be treated as undecodable.
    const std::filesystem::path cases[] = {sources / "missing.jpg", sources / "text.jpg", sources / "empty.jpg",
                                           sources.path()};
    for (const auto& source : cases) {
        SCOPED_TRACE(source);
        EXPECT_FALSE(encodePictureSet(source, Settings{}, 0));
        GalleryFolder gallery;
        // makePictureSet writes nothing for these sources, even with a turn asked for.
        makePictureSet(gallery.path(), source, u"x.jpg", Settings{}, 90);
        EXPECT_EQ(gallery.fileCount(), 0u);
    }
}

TEST(PictureSet, EncodingOnOtherThreadsGivesTheSameFiles) {
    TempDir sources;
    const auto first = sources / "a.jpg";
    const auto second = sources / "b.png";  // another loader, streamed through the box-shrink tap
    imaging_test::writeGradientPicture(first, 1001, 757);
    imaging_test::writeGradientPicture(second, 1713, 2411);

    GalleryFolder direct;
    // This sequential run is the reference that the concurrent encodes must match byte for byte.
    makePictureSet(direct.path(), first, u"a.jpg", Settings{}, 90);
    makePictureSet(direct.path(), second, u"b.jpg", Settings{}, 0);

    auto encodeFirst = std::async(std::launch::async, [&] { return encodePictureSet(first, Settings{}, 90); });
    auto encodeSecond = std::async(std::launch::async, [&] { return encodePictureSet(second, Settings{}, 0); });
    const auto firstData = encodeFirst.get();
    const auto secondData = encodeSecond.get();
    ASSERT_TRUE(firstData && secondData);
    GalleryFolder split;
    writePictureSet(split.path(), u"a.jpg", *firstData);
    writePictureSet(split.path(), u"b.jpg", *secondData);

    for (const char* sub : {"p", "w", "t", "f", "d"}) {
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // a.jpg turned is 757 x 1001, inside the display box, so it has no d copy; b.png at
            // 1713 x 2411 does.
            if (std::string(sub) == "d" && std::string(name) == "a.jpg") continue;  // fits the display box
            SCOPED_TRACE(std::string(sub) + "/" + name);
            const std::string bytes = readFile(direct.file(sub, name));
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(readFile(split.file(sub, name)), bytes);
        }
    }
    // 757 x 1001 in 100 x 100 scales by 100/1001 to 75.6 x 100, rounded down to 75.
    EXPECT_EQ(firstData->small.size, (PictureSize{75, 100}));
}

}  // namespace
