/*
 * Builds cache keys for the picture sizes, movie still and videos, then writes each output from
 * the cache or from what was made. lookUpPicture and lookUpMovie identify the source and call
 * lookUpSizes, which keys every wanted size with sizeKey and records what the cache holds.
 * writePictureSet then uses missing() to decide, size by size, whether writeSize copies the cached
 * entry or writes the made JPEG and stores it with its size packed into a tag. The movie's still
 * and videos are keyed by movieKey; the take methods copy from the cache, and the keep methods
 * store only when mayKeep finds the source unchanged.
 */
#include "gallery/derived_outputs.h"

#include "app/text.h"
#include "app/text_table.h"
#include "app/write_or_remove.h"
#include "gallery/derivation_recipe.h"

#include <system_error>

namespace core {

namespace fs = std::filesystem;

namespace {

// The small and medium pictures, the tile copy and a scaled large one come
// from one shared reduced decode whose factor depends on every size of the
// set, so each of them is keyed by all of the set's boxes; only its quality
// is its own.
void addSetGeometry(CacheKeyText& key, const Settings& settings) {
    // Each box is written as width x height text, so a small box of 200 by 150 adds "200x150".
    key.add("small box", std::to_string(settings.thumbWidth) + "x" + std::to_string(settings.thumbHeight))
        .add("tile box", std::to_string(kTileBox.width) + "x" + std::to_string(kTileBox.height))
        .add("medium box", std::to_string(settings.imageWidth) + "x" + std::to_string(settings.imageHeight))
        .add("large mode", settings.largeImageMode);
    // The large box is added only in ResizeImg mode, so changing the large width or height in any
    // other mode leaves every key unchanged.
    if (settings.largeMode() == LargeImageMode::ResizeImg) {
        key.add("large box", std::to_string(settings.largeWidth) + "x" + std::to_string(settings.largeHeight));
    }
}

CacheKey sizeKey(std::string_view kind, const ContentHash& origin, int32_t angle, const Settings& settings,
                 PictureSetLookup::Size size) {
    CacheKeyText key(kind);
    // The environment comes first, so a new program version, library or processor count gives new
    // keys for every size.
    key.add("environment", derivationEnvironment()).add("source", origin).add("angle", angle);
    switch (size) {
    case PictureSetLookup::Small:
        addSetGeometry(key.add("size", "small"), settings);
        key.add("quality", settings.thumbQuality);
        break;
    case PictureSetLookup::Medium:
        addSetGeometry(key.add("size", "medium"), settings);
        key.add("quality", settings.imageQuality);
        break;
    case PictureSetLookup::Large:
        // Outside ResizeImg mode the large key holds only the size and the mode, so no box or
        // quality setting changes it.
        key.add("size", "large").add("large mode", settings.largeImageMode);
        // The full picture is the decode itself, whatever the other boxes are.
        if (settings.largeMode() == LargeImageMode::ResizeImg) {
            addSetGeometry(key, settings);
            key.add("quality", settings.largeQuality);
        }
        break;
    case PictureSetLookup::Tile:
        // Made from the shared reduced decode at the medium picture's quality.
        addSetGeometry(key.add("size", "tile"), settings);
        key.add("quality", settings.imageQuality);
        break;
    case PictureSetLookup::Display:
        // Made from the shared reduced decode at the large picture's quality.
        addSetGeometry(key.add("size", "display"), settings);
        // Outside ResizeImg mode the display key carries no quality at all.
        if (settings.largeMode() == LargeImageMode::ResizeImg) key.add("quality", settings.largeQuality);
        break;
    // SizeCount is not a real size: its key holds only the kind, environment, source and angle.
    case PictureSetLookup::SizeCount: break;
    }
    return key.key();
}

bool hasLargePicture(const Settings& settings) {
    // Only these two modes produce large and display copies; in any other mode those sizes are
    // skipped when looking up and writing.
    return settings.largeMode() == LargeImageMode::DefaultImg || settings.largeMode() == LargeImageMode::ResizeImg;
}

const char* videoKind(DerivedOutputs::Video video) {
    // Any value other than Flash gives the web kind; movieKey also compares against this text to
    // decide whether to add the box.
    return video == DerivedOutputs::Video::Flash ? "flash video" : "web video";
}

}  // namespace

std::u16string reuseText(const ReuseCount& reuse) {
    std::u16string text = lookupText(u"ItemsReused");
    // Only the first occurrence of a mark is replaced, and a text without it stays unchanged: "%1
    // of %2" with 3 reused of 10 gives "3 of 10".
    auto put = [&text](std::u16string_view mark, int value) {
        const size_t at = text.find(mark);
        if (at != std::u16string::npos) text.replace(at, mark.size(), utf8ToUtf16(std::to_string(value)));
    };
    put(u"%1", reuse.reused);
    put(u"%2", reuse.items);
    return text;
}

// The tile and display copies' folders are made by the first copy written;
// one that cannot be made fails the write, which is not reported.
void makeOwnFolder(PictureSetLookup::Size size, const fs::path& target) {
    if (size != PictureSetLookup::Display && size != PictureSetLookup::Tile) return;
    std::error_code ignored;
    // create_directory makes only the last folder level, so the gallery folder itself must already
    // exist.
    fs::create_directory(target.parent_path(), ignored);
}

const EncodedPicture* madeCopy(const std::optional<PictureSetData>& made, PictureSetLookup::Size size) {
    // Without a made set, every size gets null and is written from the cache alone.
    if (!made) return nullptr;
    const std::optional<EncodedPicture>* optional = nullptr;
    switch (size) {
    // Small and medium are always part of a made set; the other sizes give null when the set has
    // no such copy.
    case PictureSetLookup::Small: return &made->small;
    case PictureSetLookup::Medium: return &made->medium;
    case PictureSetLookup::Large: optional = &made->large; break;
    case PictureSetLookup::Display: optional = &made->display; break;
    case PictureSetLookup::Tile: optional = &made->tile; break;
    case PictureSetLookup::SizeCount: break;
    }
    return optional && *optional ? &**optional : nullptr;
}

// A picture's size kept in an entry's tag: JPEG sides are at most 65535.
uint32_t sizeTag(PictureSize size) {
    // The width goes into the high 16 bits and the height into the low 16: 640x480 gives
    // 0x028001E0.
    return (static_cast<uint32_t>(size.width) << 16) | static_cast<uint32_t>(size.height & 0xFFFF);
}

// A tag of 0 gives 0 x 0, the size used for an empty entry.
PictureSize sizeFromTag(uint32_t tag) { return {static_cast<int32_t>(tag >> 16), static_cast<int32_t>(tag & 0xFFFF)}; }

WantedPictures PictureSetLookup::missing() const {
    // A cached empty entry still counts as found, so that size is not made again; large and
    // display are wanted only when the set has them.
    WantedPictures wanted{!found[Small], !found[Medium], hasLarge && !found[Large], hasLarge && !found[Display]};
    wanted.tile = !found[Tile];
    return wanted;
}

PictureSetLookup DerivedOutputs::lookUpSizes(std::string_view kind, const ContentHash& origin, int32_t angle) {
    PictureSetLookup lookup;
    lookup.hasLarge = hasLargePicture(m_settings);
    // Sizes skipped below keep a default key and no found entry, which missing() ignores through
    // hasLarge.
    std::array<CacheKey, PictureSetLookup::SizeCount> keys{};
    for (const auto size : {PictureSetLookup::Small, PictureSetLookup::Medium, PictureSetLookup::Large,
                            PictureSetLookup::Display, PictureSetLookup::Tile}) {
        const bool fromLarge = size == PictureSetLookup::Large || size == PictureSetLookup::Display;
        if (fromLarge && !lookup.hasLarge) continue;
        keys[size] = sizeKey(kind, origin, angle, m_settings, size);
        lookup.found[size] = m_cache->find(keys[size]);
    }
    // Keys are always set here, which sends writePictureSet down its cached path.
    lookup.keys = keys;
    return lookup;
}

DerivedOutputs::Picture DerivedOutputs::lookUpPicture(const fs::path& source, int32_t angle) {
    Picture picture;
    picture.sizes.hasLarge = hasLargePicture(m_settings);
    // Without a cache, keys stays empty, but hasLarge is set first so that missing() still asks
    // for every size to be made.
    if (!m_cache) return picture;
    picture.source = m_cache->identify(source);
    // An unidentified source leaves no keys and nothing found, so every size is made and none is
    // stored.
    if (picture.source) picture.sizes = lookUpSizes("picture", picture.source->hash, angle);
    return picture;
}

bool DerivedOutputs::mayKeep(const fs::path& source, const std::optional<SourceIdentity>& identity) const {
    return m_cache && identity && m_cache->stillSame(source, *identity);
}

PictureSize DerivedOutputs::writeSize(const PictureSetLookup& sizes, PictureSetLookup::Size size,
                                      const fs::path& target, const EncodedPicture* picture, bool wasMissing,
                                      bool keep) {
    if (!wasMissing) {
        const CachedFile& found = *sizes.found[size];
        // A zero-length entry stands for a size with no file: nothing is written and the size is 0
        // x 0.
        if (found.size() == 0) return {};
        makeOwnFolder(size, target);
        found.copyTo(target);
        // The size comes from the tag stored when the file was made, so the cached JPEG is not
        // decoded.
        return sizeFromTag(found.tag());
    }
    // A size the set has no file for is kept as an empty entry.
    const std::string_view jpeg = picture ? std::string_view(picture->jpeg) : std::string_view();
    // With no JPEG, an empty entry with tag 0 is stored, and the next lookup finds it and skips
    // making this size.
    const PictureSize written = jpeg.empty() ? PictureSize{} : picture->size;
    if (!jpeg.empty()) {
        makeOwnFolder(size, target);
        writeFileOrRemove(target, {jpeg});
    }
    // keys is dereferenced without a check; writeSize is only called from writePictureSet's cached
    // branch, where keys are set.
    if (keep) m_cache->store((*sizes.keys)[size], jpeg, sizeTag(written));
    return written;
}

CopySizes DerivedOutputs::writePictureSet(const PictureSetLookup& sizes, const std::optional<PictureSetData>& made,
                                          const fs::path& galleryFolder, const std::u16string& targetName, bool keep) {
    // Without a cache the files are written exactly as a build that has none writes them.
    if (!m_cache || !sizes.keys) {
        // With neither a cache nor anything made, no file is written and every size is 0.
        if (!made) return {};
        core::writePictureSet(galleryFolder, targetName, *made);
        return copySizesOf(*made);
    }
    const PictureSetTargets targets = pictureSetTargets(galleryFolder, targetName);
    const WantedPictures missing = sizes.missing();
    using Size = PictureSetLookup::Size;
    auto write = [&](Size size, const fs::path& target, bool wasMissing) {
        return writeSize(sizes, size, target, madeCopy(made, size), wasMissing, keep);
    };
    CopySizes written;
    written.small = write(Size::Small, targets.small, missing.small);
    written.medium = write(Size::Medium, targets.medium, missing.medium);
    // The tile is written whatever hasLarge is; large and display stay at their default 0 x 0 when
    // the set has none.
    written.tile = write(Size::Tile, targets.tile, missing.tile);
    if (sizes.hasLarge) {
        written.large = write(Size::Large, targets.large, missing.large);
        written.display = write(Size::Display, targets.display, missing.display);
    }
    return written;
}

DerivedOutputs::Movie DerivedOutputs::lookUpMovie(const fs::path& source, int32_t angle) {
    Movie movie;
    movie.stillSizes.hasLarge = hasLargePicture(m_settings);
    if (!m_cache) return movie;
    movie.source = m_cache->identify(source);
    // The kind differs from a picture's, so a movie and a picture with the same content never
    // share size entries.
    if (movie.source) movie.stillSizes = lookUpSizes("movie still picture", movie.source->hash, angle);
    return movie;
}

std::optional<CacheKey> DerivedOutputs::movieKey(const Movie& movie, std::string_view kind) const {
    // Returning nothing makes takeStill and takeVideo report false and makes the keep methods
    // store nothing.
    if (!m_cache || !movie.source) return std::nullopt;
    CacheKeyText key(kind);
    // No angle enters the movie keys; the still's sizes get the angle through lookUpSizes.
    key.add("environment", derivationEnvironment()).add("source", movie.source->hash);
    // The Flash video is fitted into the medium box; the still and the web
    // video (whose box is fixed) do not depend on it.
    if (kind == videoKind(Video::Flash)) {
        key.add("box", std::to_string(m_settings.imageWidth) + "x" + std::to_string(m_settings.imageHeight));
    }
    return key.key();
}

bool DerivedOutputs::takeStill(const Movie& movie, const fs::path& target) {
    const std::optional<CacheKey> key = movieKey(movie, "movie still");
    if (!key) return false;
    const std::optional<CachedFile> still = m_cache->find(*key);
    // An empty entry or a failed copy also gives false, so the caller makes the still itself.
    return still && still->size() > 0 && still->copyTo(target);
}

void DerivedOutputs::keepStill(const Movie& movie, const fs::path& source, const fs::path& still) {
    const std::optional<CacheKey> key = movieKey(movie, "movie still");
    // The still is stored only if the movie file is still the one identified at lookup.
    if (key && mayKeep(source, movie.source)) m_cache->storeFile(*key, still);
}

bool DerivedOutputs::takeVideo(const Movie& movie, Video video, const fs::path& target) {
    const std::optional<CacheKey> key = movieKey(movie, videoKind(video));
    if (!key) return false;
    const std::optional<CachedFile> file = m_cache->find(*key);
    return file && file->size() > 0 && file->copyTo(target);
}

void DerivedOutputs::keepVideo(const Movie& movie, const fs::path& source, Video video, const fs::path& file) {
    const std::optional<CacheKey> key = movieKey(movie, videoKind(video));
    // As for the still, a video is stored only when the source still matches its identity from
    // lookup.
    if (key && mayKeep(source, movie.source)) m_cache->storeFile(*key, file);
}

}  // namespace core
