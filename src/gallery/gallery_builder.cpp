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

// One picture encoded ahead of its turn on a helper thread. It is used only
// when the album still holds the same path and angle at that number.
struct PictureAhead {
    size_t number = 0;
    std::u16string path;
    int32_t angle = 0;
    std::future<std::optional<PictureSetData>> data;
};

std::optional<PictureSetData> encodeQuietly(const fs::path& source, const Settings& settings, int32_t angle,
                                           const StopFlag* stop) {
    try {
        return encodePictureSet(source, settings, angle, stop);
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

// The pictures encoded ahead of their turn on helper threads, by item number:
// at most the current item's and the next one's.
class PicturesAhead {
public:
    explicit PicturesAhead(const Settings& settings) : m_settings(settings) {}

    // Starts encoding item `number` unless that is under way already, or it
    // is no picture, or too big to hold beside the current one.
    void start(size_t number, const ItemPlan& item) {
        if (!item.picture || item.path.empty() || !mayEncodeAhead(toPath(item.path))) return;
        if (!m_work.empty() && m_work.back().number >= number) return;
        PictureAhead work{number, item.path, item.angle, {}};
        try {
            work.data = std::async(std::launch::async, encodeQuietly, toPath(item.path), m_settings, item.angle,
                                   &m_dropped);
            m_work.push_back(std::move(work));
        } catch (const std::system_error&) {
            // No helper thread to be had: that picture is simply made in its turn.
        }
    }

    // The pictures of item `number`: those encoded ahead when the album still
    // holds the same path and angle there, otherwise encoded now.
    std::optional<PictureSetData> take(size_t number, const ItemPlan& item) {
        forgetBefore(number);
        if (!m_work.empty() && m_work.front().number == number && m_work.front().path == item.path &&
            m_work.front().angle == item.angle) {
            std::optional<PictureSetData> pictures = m_work.front().data.get();
            m_work.pop_front();
            return pictures;
        }
        return encodeQuietly(toPath(item.path), m_settings, item.angle, nullptr);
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
    m_sink.buildDone(startPage);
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
    PicturesAhead ahead(settings);

    m_sink.setStatusText(lookupText(u"PreparingImages"));
    m_filesNotRead.clear();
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

        // An album that was empty at the start and grew meanwhile reports 0 rather than dividing by zero.
        const int position = startCount == 0 ? 0 : static_cast<int>(number * 100 / startCount);
        m_sink.buildProgress(position);
        GalleryObject object;
        object.description = current->description;
        // An item whose file cannot be read is left out of the gallery (no
        // object naming files that are not there) and named in the report.
        if (current->picture) {
            object.imageFile = itemFileName(digits, number, current->extension);
            const auto pictures = ahead.take(number, *current);
            if (!pictures) {
                m_filesNotRead.push_back(toPath(current->path));
                continue;
            }
            writePictureSet(m_galleryFolder, object.imageFile, *pictures);
            object.sizes = copySizesOf(*pictures);
        } else {
            if (!isReadableFile(toPath(current->path))) {
                m_filesNotRead.push_back(toPath(current->path));
                continue;
            }
            nameMovieFiles(object, digits, number, current->extension);
            // The item's share of the bar, which the movie's conversion moves through.
            const int end = startCount == 0 ? 0 : static_cast<int>(std::min(number + 1, startCount) * 100 / startCount);
            ProgressScope progress(m_sink, position, end);
            buildMovie(toPath(current->path), object, settings, current->angle, progress);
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
    if (!m_filesNotRead.empty()) m_sink.filesNotRead(m_filesNotRead);
    finish(m_galleryFolder / "index.html");
}

void GalleryBuilder::buildMovie(const fs::path& source, GalleryObject& object, const Settings& settings,
                                int32_t angle, ProgressScope& progress) {
    const fs::path still = makeMovieStill(source, m_galleryFolder, m_programFolder, m_sink, &m_stopRequested);
    if (const auto pictures = encodeQuietly(still, settings, angle, nullptr)) {
        writePictureSet(m_galleryFolder, object.imageFile, *pictures);
        object.sizes = copySizesOf(*pictures);
    }
    std::error_code ignored;
    fs::remove(still, ignored);
    if (isRegularFile(source)) {  // a pipe would block the copy for good
        fs::copy_file(source, m_galleryFolder / "w" / toPath(object.sourceMovie),
                      fs::copy_options::overwrite_existing, ignored);
    }

    m_sink.setStatusText(lookupText(u"ConvertToFlv"));
    MovieOutputs outputs;
    outputs.flv = m_galleryFolder / "w" / toPath(object.flvMovie);
    outputs.flvBox = {settings.imageWidth, settings.imageHeight};
    outputs.webVideo = m_galleryFolder / "w" / toPath(object.webMovie);
    const MovieResults made = convertMovie(source, outputs, m_abandonRequested, progress);
    if (!made.webVideo.succeeded()) object.webMovie.clear();
    m_sink.setStatusText(lookupText(u"PreparingImages"));
}

}  // namespace core
