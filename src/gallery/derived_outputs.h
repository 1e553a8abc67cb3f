#pragma once
// The gallery build's derived files (picture sizes, a movie's still, its
// Flash and web videos) taken from the derived-file cache when it has them
// and made otherwise, writing what was made through to the cache. A gallery
// built this way is byte for byte the one a build without the cache makes:
// every key holds the source's content and everything that shapes the output.
//
// Used on the build's thread only.
#include "cache/derived_cache.h"
#include "gallery/gallery_data.h"
#include "imaging/picture_set.h"
#include "settings/settings.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// The sizes of one picture set (a picture's or a movie still's) as the cache
// has them. A size that has no file (a display copy of a picture that fits a
// screen, a tile copy of a small picture, a 0-pixel side) is kept as an empty
// entry.
struct PictureSetLookup {
    enum Size { Small, Medium, Large, Display, Tile, SizeCount };
    // Where the outputs may be kept: nothing without a cache or when the
    // source could not be identified.
    std::optional<std::array<CacheKey, SizeCount>> keys;
    std::array<std::optional<CachedFile>, SizeCount> found;
    bool hasLarge = false;  // and with it a display copy, when the large one is bigger than a screen

    // The sizes still to be made.
    WantedPictures missing() const;
    bool complete() const { return !missing().any(); }
};

// How many of the build's items came wholly from the cache.
struct ReuseCount {
    int items = 0;
    int reused = 0;
};

// The text saying how many items were reused ("ItemsReused" with the counts put in).
std::u16string reuseText(const ReuseCount& reuse);

class DerivedOutputs {
public:
    // Without a cache every output is made, as in a build that has none.
    DerivedOutputs(DerivedCache* cache, const Settings& settings) : m_cache(cache), m_settings(settings) {}

    bool enabled() const { return m_cache != nullptr; }

    // A picture item: its source identified and its sizes looked up.
    struct Picture {
        std::optional<SourceIdentity> source;
        PictureSetLookup sizes;
    };
    Picture lookUpPicture(const std::filesystem::path& source, int32_t angle);

    // Writes the picture set's files under `targetName` from what the cache
    // had and from `made` (the sizes that were missing), and keeps what was
    // made when `keep` allows it (the source has not changed meanwhile).
    // Gives the sizes of the pictures written, as copySizesOf does.
    CopySizes writePictureSet(const PictureSetLookup& sizes, const std::optional<PictureSetData>& made,
                              const std::filesystem::path& galleryFolder, const std::u16string& targetName, bool keep);
    // Whether outputs made from `source` may be kept under `identity`.
    bool mayKeep(const std::filesystem::path& source, const std::optional<SourceIdentity>& identity) const;

    // A movie item: its content, and the sizes of its still.
    struct Movie {
        std::optional<SourceIdentity> source;
        PictureSetLookup stillSizes;
    };
    Movie lookUpMovie(const std::filesystem::path& source, int32_t angle);

    // The movie's still from the cache, written to `target`; false when the
    // cache has none.
    bool takeStill(const Movie& movie, const std::filesystem::path& target);
    // Keeps a still taken from a frame of the unchanged movie `source`.
    void keepStill(const Movie& movie, const std::filesystem::path& source, const std::filesystem::path& still);

    enum class Video { Flash, Web };
    // The movie's video from the cache, written to `target`.
    bool takeVideo(const Movie& movie, Video video, const std::filesystem::path& target);
    // Keeps a finished video made from the unchanged movie.
    void keepVideo(const Movie& movie, const std::filesystem::path& source, Video video,
                   const std::filesystem::path& file);

    ReuseCount& reuse() { return m_reuse; }

private:
    // One size of the set written to `target` from the cache or, when it was
    // missing, from `picture` (kept in the cache when `keep`); its written
    // size, 0 x 0 for no file.
    PictureSize writeSize(const PictureSetLookup& sizes, PictureSetLookup::Size size, const std::filesystem::path& target,
                          const EncodedPicture* picture, bool wasMissing, bool keep);
    PictureSetLookup lookUpSizes(std::string_view kind, const ContentHash& origin, int32_t angle);
    std::optional<CacheKey> movieKey(const Movie& movie, std::string_view kind) const;

    DerivedCache* m_cache;
    const Settings& m_settings;
    ReuseCount m_reuse;
};

}  // namespace core
