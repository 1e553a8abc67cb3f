#pragma once
// The gallery build job: turns an album into a finished gallery folder.
//
// run() works on the calling thread, which is the job's worker thread; it
// reports only through the JobSink (progress, status line, the "!!!" box and
// the final buildDone) and never touches a window. The album is read anew
// before every item; the stop flag is tested before every item, so a stop
// takes effect once the current item (with its movie conversion) is done;
// it does end at once the picture encoded ahead and the still grab.
// An exception on the worker (memory) ends the build with the "!!!" box and
// buildDone(nullopt).
//
// While one picture is being encoded the next picture of the album is
// encoded on a helper thread, which keeps two cores busy. That work writes
// nothing: files, names, messages and the stop behaviour are exactly those
// of handling the items one after another.
#include "album/album.h"
#include "album/shared_album.h"
#include "app/job_control.h"
#include "app/job_sink.h"
#include "app/progress_scope.h"
#include "app/media_paths.h"  // which items are built as pictures
#include "gallery/derived_outputs.h"
#include "gallery/gallery_data.h"
#include "settings/settings.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The least number of digits of the item numbers in file names: the
// smallest d with (itemCount + 1) < 2 * 10^d, but at least 2.
int indexDigits(size_t itemCount);

// `number` with leading zeros to at least `digits` digits, then `extension`.
std::u16string itemFileName(int digits, size_t number, std::u16string_view extension);

class GalleryBuilder {
public:
    // Shows the album as it is now to the given function, without copying
    // it (the build reads only the items it is about to make, so its cost
    // grows with the album, not with its square). Called from the job's
    // thread before every item.
    using AlbumLook = std::function<void(const Album&)>;
    using AlbumReader = std::function<void(const AlbumLook&)>;

    // `programFolder` holds options.cfg and html/; `galleryFolder` is the new,
    // empty gallery folder that already has "p", "w" and "f".
    GalleryBuilder(std::filesystem::path programFolder, std::filesystem::path galleryFolder, AlbumReader readAlbum,
                   const StopFlag& stopRequested, JobSink& sink);
    GalleryBuilder(std::filesystem::path programFolder, std::filesystem::path galleryFolder, const SharedAlbum& album,
                   const StopFlag& stopRequested, JobSink& sink);

    // A second flag for ending the job at once, as when the program closes:
    // a running movie conversion is cut short and removes its partial file,
    // and no gallery data is written even after the last item. The stop flag
    // alone lets the current item finish.
    void setAbandonFlag(const StopFlag* abandonRequested) { m_abandonRequested = abandonRequested; }

    // Takes derived files from `cache` and keeps the ones it makes there
    // (nullptr, the default: no cache). The gallery is the same either way.
    // The cache must outlive run().
    void setCache(DerivedCache* cache) { m_cache = cache; }

    // How many items the last run() took wholly from the cache.
    ReuseCount reuse() const { return m_reuse; }

    // Builds the gallery; ends with job::BuildDone{galleryFolder/index.html},
    // or job::BuildDone{nullopt} when a stop was requested or the build failed.
    void run();

    // The album files the last run() could not read (gone, unreadable, not a
    // picture), whose items were left out of the gallery, and the movies it
    // could not convert, with the reason: left out when neither video could
    // be made, otherwise in the gallery with the video that could. The sink
    // hears of them too (job::LeftOut), just before the final BuildDone of a
    // finished build.
    const std::vector<job::LeftOutFile>& leftOut() const { return m_leftOut; }

private:
    void runSteps();
    // Counts an item that has derived files, and whether all came from the cache.
    void countItem(bool reused);
    // Sends the one final message.
    void finish(const std::optional<std::filesystem::path>& startPage);
    // Writes "galdata.js" as the build's last file, reports the files that
    // could not be read and sends the final message.
    void writeGalleryData(const std::u16string& galleryData);
    // Still, picture set, byte copy, then the FLV file and the web video in
    // one pass that moves the bar through `progress`, the item's share of
    // it; clears object.flvMovie or object.webMovie when that video could not
    // be made. False when neither could: the item is left out.
    bool buildMovie(const std::filesystem::path& source, GalleryObject& object, const Settings& settings,
                    int32_t angle, DerivedOutputs& outputs, ProgressScope& progress);
    // The sizes of the movie's still; true when all came from the cache.
    bool buildMovieStill(const std::filesystem::path& source, GalleryObject& object, const Settings& settings,
                         int32_t angle, DerivedOutputs& outputs, const DerivedOutputs::Movie& movie);

    std::filesystem::path m_programFolder;
    std::filesystem::path m_galleryFolder;
    AlbumReader m_readAlbum;
    const StopFlag& m_stopRequested;
    const StopFlag* m_abandonRequested = nullptr;
    JobSink& m_sink;
    DerivedCache* m_cache = nullptr;
    ReuseCount m_reuse;
    bool m_finished = false;  // the final message was sent
    std::vector<job::LeftOutFile> m_leftOut;
};

}  // namespace core
