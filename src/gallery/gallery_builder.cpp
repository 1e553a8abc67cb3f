#include "gallery/gallery_builder.h"

#include "app/file_io.h"
#include "app/media_paths.h"
#include "app/text.h"
#include "app/text_table.h"
#include "app/progress_scope.h"
#include "convert/movie_conversion.h"
#include "gallery/gallery_data.h"
#include "gallery/gallery_files.h"
#include "gallery/gallery_readiness.h"
#include "gallery/template_text.h"
#include "imaging/movie_still.h"
#include "imaging/picture_loader.h"
#include "imaging/picture_set.h"
#include "settings/settings.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <exception>
#include <future>
#include <system_error>
#include <utility>

namespace core {

namespace fs = std::filesystem;

int indexDigits(size_t itemCount) {
    size_t n = itemCount + 1;
    int digits = 0;
    while (n > 1) {
        ++digits;
        n /= 10;
    }
    return digits < 2 ? 2 : digits;
}

std::u16string itemFileName(int digits, size_t number, std::u16string_view extension) {
    char text[32];
    std::snprintf(text, sizeof text, "%0*zu", digits, number);
    std::u16string name = utf8ToUtf16(text);
    name += extension;
    return name;
}

namespace {

// One picture prepared ahead of its turn: looked up in the cache and, for
// the sizes the cache lacks, encoded on a helper thread. It is used only when
// the album still holds the same path and angle at that number.
struct PictureAhead {
    size_t number = 0;
    std::u16string path;
    int32_t angle = 0;
    DerivedOutputs::Picture cached;
    std::future<std::optional<PictureSetData>> data;  // not valid when nothing is encoded ahead
};

std::optional<PictureSetData> encodeQuietly(const fs::path& source, const Settings& settings, int32_t angle,
                                           const StopFlag* stop, WantedPictures wanted = {}) {
    if (!wanted.any()) return std::nullopt;
    try {
        return encodePictureSet(source, settings, angle, stop, wanted);
    } catch (...) {
        return std::nullopt;  // an unreadable picture leaves its files missing, as in the window
    }
}

// Two pictures in memory at once would double the peak of a big one: only
// pictures of moderate size are encoded ahead of their turn.
constexpr int64_t kMaxPixelsEncodedAhead = 50'000'000;

bool mayEncodeAhead(const fs::path& source) {
    const std::optional<PictureSize> size = pictureSize(source);
    return size && int64_t{size->width} * size->height <= kMaxPixelsEncodedAhead;
}

// `done` of `total` items in whole percents. An album that was empty at the
// start and grew meanwhile reports 0 rather than dividing by zero.
int percentOf(size_t done, size_t total) {
    return total == 0 ? 0 : static_cast<int>(done * 100 / total);
}

// The text with every run of blanks and line breaks made one space, trimmed.
std::u16string oneLine(const std::u16string& text) {
    std::u16string line;
    bool pendingSpace = false;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\t' || c == u'\r' || c == u'\n') {
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace) line += u' ';
        pendingSpace = false;
        line += c;
    }
    return line;
}

// Why the outputs `converted` in this pass failed, in one line; nothing when
// none did (an output left out or taken from the cache was not tried). The
// web video of a movie whose FLV file failed fails for the same reason, so
// one reason says it.
std::optional<std::u16string> conversionFailure(const MovieResults& made, const MovieOutputs& converted) {
    const auto failedHere = [](const std::filesystem::path& output, const Result<void>& result) {
        return !output.empty() && !result && !result.error().isStop();
    };
    const bool flvFailed = failedHere(converted.flv, made.flv);
    if (!flvFailed && !failedHere(converted.webVideo, made.webVideo)) return std::nullopt;
    return oneLine(utf8ToUtf16((flvFailed ? made.flv : made.webVideo).error().message()));
}

struct ItemPlan {
    std::u16string path;
    std::u16string extension;
    bool picture = false;
    int32_t angle = 0;
    std::u16string description;
};

std::optional<ItemPlan> planItem(const Album& album, size_t number) {
    if (number >= album.entries.size()) return std::nullopt;
    ItemPlan plan;
    plan.path = album.entries[number].path;
    if (plan.path.empty()) return plan;
    plan.extension = lowerExtension(plan.path);
    plan.picture = isPictureExtension(plan.extension);
    const ParsedItemText parsed = parseItemText(album.itemText(plan.path));
    plan.angle = parsed.angle;
    plan.description = parsed.description;
    return plan;
}

// The file names of a movie item: still, copy, FLV and web video.
void nameMovieFiles(GalleryObject& object, int digits, size_t number, const std::u16string& extension) {
    object.imageFile = itemFileName(digits, number, u".jpg");
    object.sourceMovie = itemFileName(digits, number, extension);
    object.flvMovie = itemFileName(digits, number, u".flv");
    // A source that is an MP4 itself already has that name for its copy.
    object.webMovie = itemFileName(digits, number, extension == u".mp4" ? u".web.mp4" : u".mp4");
}

// A picture item's cache lookup and the sizes made for it.
struct PreparedPicture {
    DerivedOutputs::Picture cached;
    std::optional<PictureSetData> made;
};

// The pictures prepared ahead of their turn (encoded on helper threads), by
// item number: at most the current item's and the next one's.
class PicturesAhead {
public:
    PicturesAhead(const Settings& settings, DerivedOutputs& outputs) : m_settings(settings), m_outputs(outputs) {}

    // Looks item `number` up in the cache and starts encoding the sizes it
    // lacks, unless that is under way already, or it is no picture, or too
    // big to hold beside the current one.
    void start(size_t number, const ItemPlan& item) {
        if (!item.picture || item.path.empty()) return;
        if (!m_work.empty() && m_work.back().number >= number) return;
        PictureAhead work{number, item.path, item.angle, m_outputs.lookUpPicture(toPath(item.path), item.angle), {}};
        const WantedPictures missing = work.cached.sizes.missing();
        if (missing.any() && mayEncodeAhead(toPath(item.path))) {
            try {
                work.data = std::async(std::launch::async, encodeQuietly, toPath(item.path), m_settings, item.angle,
                                       &m_dropped, missing);
            } catch (const std::system_error&) {
                // No helper thread to be had: that picture is simply made in its turn.
            }
        }
        m_work.push_back(std::move(work));
    }

    // The cache lookup and made sizes of item `number`: those prepared ahead
    // when the album still holds the same path and angle there, otherwise
    // prepared now.
    PreparedPicture take(size_t number, const ItemPlan& item) {
        forgetBefore(number);
        if (!m_work.empty() && m_work.front().number == number && m_work.front().path == item.path &&
            m_work.front().angle == item.angle) {
            PictureAhead work = std::move(m_work.front());
            m_work.pop_front();
            PreparedPicture prepared{std::move(work.cached), std::nullopt};
            const WantedPictures missing = prepared.cached.sizes.missing();
            prepared.made = work.data.valid() ? work.data.get()
                                              : encodeQuietly(toPath(item.path), m_settings, item.angle, nullptr,
                                                              missing);
            return prepared;
        }
        PreparedPicture prepared{m_outputs.lookUpPicture(toPath(item.path), item.angle), std::nullopt};
        prepared.made = encodeQuietly(toPath(item.path), m_settings, item.angle, nullptr,
                                      prepared.cached.sizes.missing());
        return prepared;
    }

    // Lets go of the work for items before `number`, which the album no longer had there.
    void forgetBefore(size_t number) {
        while (!m_work.empty() && m_work.front().number < number) m_work.pop_front();
    }

    // A stop has ended the build: the work under way is cut short and waited
    // for. A stop alone does not cut it, since the item under way when the
    // stop came is still finished from it.
    void drop() {
        m_dropped = true;
        m_work.clear();  // waits for the helpers, which write nothing
    }

private:
    const Settings& m_settings;
    DerivedOutputs& m_outputs;
    StopFlag m_dropped{false};
    std::deque<PictureAhead> m_work;  // destroyed (joined) before the flag it reads
};

}  // namespace

GalleryBuilder::GalleryBuilder(fs::path programFolder, fs::path galleryFolder, AlbumReader readAlbum,
                               const StopFlag& stopRequested, JobSink& sink)
    : m_programFolder(std::move(programFolder)),
      m_galleryFolder(std::move(galleryFolder)),
      m_readAlbum(std::move(readAlbum)),
      m_stopRequested(stopRequested),
      m_sink(sink) {}

GalleryBuilder::GalleryBuilder(fs::path programFolder, fs::path galleryFolder, const SharedAlbum& album,
                               const StopFlag& stopRequested, JobSink& sink)
    : GalleryBuilder(
          std::move(programFolder), std::move(galleryFolder),
          [&album](const AlbumLook& look) { album.read([&look](const Album& now) { look(now); }); }, stopRequested,
          sink) {}

void GalleryBuilder::run() {
    m_finished = false;
    try {
        runSteps();
    } catch (const std::exception&) {
        // Out of memory or a library failure on this worker: the window still
        // gets a word and its final message, and goes back to idle.
        if (m_finished) return;
        m_sink.showMessage(u"!!!");
        finish(std::nullopt);
    }
}

void GalleryBuilder::finish(const std::optional<std::filesystem::path>& startPage) {
    m_finished = true;
    m_sink.post(job::BuildDone{startPage});
}

void GalleryBuilder::runSteps() {
    const Settings stored = loadSettings(m_programFolder);
    const Settings settings = withPipelineSizes(stored);
    const fs::path htmlFolder = m_programFolder / "html";
    const std::u16string galleryTemplate = readTemplateText(htmlFolder / "gallery.json", FirstUnit::Keep);
    const std::u16string objectTemplate = readTemplateText(htmlFolder / "object.json", FirstUnit::Drop);

    size_t startCount = 0;
    std::u16string albumName;
    m_readAlbum([&](const Album& album) {
        startCount = album.entries.size();
        albumName = album.albumName;
    });
    GalleryData data = galleryDataFrom(albumName, stored);
    const int digits = indexDigits(startCount);
    DerivedOutputs outputs(m_cache, settings);
    m_reuse = {};
    PicturesAhead ahead(settings, outputs);

    m_sink.post(job::Status{lookupText(u"PreparingImages")});
    m_leftOut.clear();
    // The gallery data marks a finished build: one left in a folder that is
    // built into again must not make this build look finished before its end.
    std::error_code removeError;
    fs::remove(m_galleryFolder / kGalleryDataFileName, removeError);

    for (size_t number = 0;; ++number) {
        // Only this item and the next are read: the album may change between items.
        std::optional<ItemPlan> current;
        std::optional<ItemPlan> next;
        m_readAlbum([&](const Album& album) {
            current = planItem(album, number);
            next = planItem(album, number + 1);
        });
        if (!current) break;
        if (m_stopRequested.load()) {
            ahead.drop();
            finish(std::nullopt);
            return;
        }
        ahead.forgetBefore(number);
        if (current->path.empty()) continue;
        // Start the next picture now so that it encodes while this item is made.
        if (next && !m_stopRequested.load()) ahead.start(number + 1, *next);

        const int position = percentOf(number, startCount);
        m_sink.post(job::Progress{position});
        GalleryObject object;
        object.description = current->description;
        // An item whose file cannot be read is left out of the gallery (no
        // object naming files that are not there) and named in the report.
        if (current->picture) {
            // A JPEG keeps its extension; every other picture is re-encoded as ".jpg".
            object.imageFile = itemFileName(digits, number, galleryPictureExtension(current->extension));
            const PreparedPicture prepared = ahead.take(number, *current);
            if (!prepared.cached.sizes.complete() && !prepared.made) {
                m_leftOut.push_back({toPath(current->path), {}});
                continue;
            }
            const bool keep = outputs.mayKeep(toPath(current->path), prepared.cached.source);
            object.sizes = outputs.writePictureSet(prepared.cached.sizes, prepared.made, m_galleryFolder,
                                                   object.imageFile, keep);
            countItem(prepared.cached.sizes.complete());
        } else {
            if (!isReadableFile(toPath(current->path))) {
                m_leftOut.push_back({toPath(current->path), {}});
                continue;
            }
            nameMovieFiles(object, digits, number, current->extension);
            // The item's share of the bar, which the movie's conversion moves through.
            const int end = percentOf(std::min(number + 1, startCount), startCount);
            ProgressScope progress(m_sink, position, end);
            if (!buildMovie(toPath(current->path), object, settings, current->angle, outputs, progress)) continue;
        }
        data.objects.push_back(std::move(object));
    }

    // Abandoned during the last item: its files may be missing, so no gallery
    // is finished from them.
    if (m_abandonRequested && m_abandonRequested->load()) {
        finish(std::nullopt);
        return;
    }
    std::error_code ignored;  // a missing start page or asset is left out silently
    fs::copy_file(htmlFolder / "index.html", m_galleryFolder / "index.html", fs::copy_options::overwrite_existing,
                  ignored);
    copyFolder(htmlFolder / toPath(templateName(settings)) / "a", m_galleryFolder / "a");
    // The album name and alias as they are at the end, like every other value read anew.
    m_readAlbum([&](const Album& album) {
        data.albumName = album.albumName;
        data.alias = album.alias;
    });
    writeGalleryData(fillGalleryTemplate(galleryTemplate, objectTemplate, data));
}

void GalleryBuilder::writeGalleryData(const std::u16string& galleryData) {
    // Written last (and atomically): its presence marks the gallery finished.
    if (!writeTextFile(galleryData, m_galleryFolder / kGalleryDataFileName)) m_sink.showMessage(u"!!!");
    if (!m_leftOut.empty()) m_sink.post(job::LeftOut{m_leftOut});
    if (m_cache) {
        m_sink.post(job::Status{reuseText(m_reuse)});
        m_sink.post(job::ItemsReused{m_reuse.reused, m_reuse.items});
    }
    finish(m_galleryFolder / "index.html");
}

void GalleryBuilder::countItem(bool reused) {
    if (!m_cache) return;
    ++m_reuse.items;
    if (reused) ++m_reuse.reused;
}

bool GalleryBuilder::buildMovie(const fs::path& source, GalleryObject& object, const Settings& settings,
                                int32_t angle, DerivedOutputs& outputs, ProgressScope& progress) {
    const DerivedOutputs::Movie movie = outputs.lookUpMovie(source, angle);
    bool reused = buildMovieStill(source, object, settings, angle, outputs, movie);
    std::error_code ignored;
    if (isRegularFile(source)) {  // a pipe would block the copy for good
        fs::copy_file(source, m_galleryFolder / "w" / toPath(object.sourceMovie),
                      fs::copy_options::overwrite_existing, ignored);
    }

    // The videos the cache has are copied; the others are made in one pass.
    MovieOutputs missing;
    const fs::path flv = m_galleryFolder / "w" / toPath(object.flvMovie);
    const fs::path web = m_galleryFolder / "w" / toPath(object.webMovie);
    const bool flvFromCache = outputs.takeVideo(movie, DerivedOutputs::Video::Flash, flv);
    const bool webFromCache = outputs.takeVideo(movie, DerivedOutputs::Video::Web, web);
    if (!flvFromCache) missing.flv = flv;
    missing.flvBox = {settings.imageWidth, settings.imageHeight};
    if (!webFromCache) missing.webVideo = web;
    if (!flvFromCache || !webFromCache) {
        m_sink.post(job::Status{lookupText(u"ConvertToFlv")});
        const MovieResults made = convertMovie(source, missing, m_abandonRequested, progress);
        // Only finished videos are kept, so one from the cache counts as made.
        const bool haveFlv = flvFromCache || (made.flv && fileSize(flv) > 0);
        const bool haveWeb = webFromCache || (made.webVideo && fileSize(web) > 0);
        if (!flvFromCache && haveFlv) outputs.keepVideo(movie, source, DerivedOutputs::Video::Flash, flv);
        if (!webFromCache && haveWeb) outputs.keepVideo(movie, source, DerivedOutputs::Video::Web, web);
        // The gallery data names only videos that are there.
        if (!haveFlv) object.flvMovie.clear();
        if (!haveWeb) object.webMovie.clear();
        countItem(false);
        if (const auto reason = conversionFailure(made, missing)) {
            m_sink.post(job::Problem{lookupText(u"MovieNotConverted") + u' ' + fromPath(source.filename()) + u" (" +
                                     *reason + u")"});
            m_leftOut.push_back({source, *reason});
            if (!haveFlv && !haveWeb) {
                // Nothing of it would play: the item is left out, with its copy.
                fs::remove(m_galleryFolder / "w" / toPath(object.sourceMovie), ignored);
                return false;
            }
            return true;  // the line stays until the next item's status
        }
        m_sink.post(job::Status{lookupText(u"PreparingImages")});
        return true;
    }
    countItem(reused);
    return true;
}

bool GalleryBuilder::buildMovieStill(const fs::path& source, GalleryObject& object, const Settings& settings,
                                     int32_t angle, DerivedOutputs& outputs, const DerivedOutputs::Movie& movie) {
    const PictureSetLookup& sizes = movie.stillSizes;
    if (sizes.complete()) {
        object.sizes = outputs.writePictureSet(sizes, std::nullopt, m_galleryFolder, object.imageFile, false);
        return true;
    }
    // The still lies in the gallery folder while its sizes are made from it.
    const fs::path cachedStill = m_galleryFolder / toPath(movieBaseName(source) + u".jpg");
    bool fromFrame = outputs.takeStill(movie, cachedStill);
    fs::path still = cachedStill;
    if (!fromFrame) {
        still = makeMovieStill(source, m_galleryFolder, m_programFolder, m_sink, &m_stopRequested, &fromFrame);
        if (fromFrame) outputs.keepStill(movie, source, still);
    }
    const auto pictures = encodeQuietly(still, settings, angle, nullptr, sizes.missing());
    if (pictures || sizes.complete()) {
        // Sizes made from the template's placeholder are not the movie's own: they are not kept.
        object.sizes = outputs.writePictureSet(sizes, pictures, m_galleryFolder, object.imageFile,
                                               fromFrame && outputs.mayKeep(source, movie.source));
    }
    std::error_code ignored;
    fs::remove(still, ignored);
    return false;
}

}  // namespace core
