// Builds with the cache of derived files against builds without it: the
// galleries must be byte-identical, and only what changed is made again.
#include "album/album.h"
#include "album/album_file.h"
#include "app/text.h"
#include "app/unique_fd.h"
#include "cache/derived_cache.h"
#include "gallery/derived_outputs.h"
#include "gallery/gallery_builder.h"
#include "gallery/gallery_folder.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/recording_sink.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

using namespace core;
using testing_support::TempDir;
using testing_support::readFile;
namespace fs = std::filesystem;

// Declared here so run can copy this process's environment into the spawned tool, minus any
// inherited cache-home variable.
extern char** environ;

namespace {

using Gallery = std::map<std::string, std::string>;  // relative path -> bytes

// Walks the folder at any depth and keys each regular file's full contents by its path relative to
// the folder. Folders themselves are not recorded, so an empty subfolder never shows up as a
// difference. Because std::map keeps its keys sorted, the result does not depend on the order in
// which the directory is iterated.
Gallery readGallery(const fs::path& folder) {
    Gallery files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = readFile(entry.path());
    }
    return files;
}

// The names of the files that differ between two galleries (or are in one only).
std::set<std::string> differences(const Gallery& a, const Gallery& b) {
    std::set<std::string> names;
    for (const auto& [name, bytes] : a) {
        const auto other = b.find(name);
        // A name from a is reported when b lacks it or holds other bytes, and the second loop adds
        // names found only in b. For example, a={x:"1",y:"2"} and b={x:"1",y:"3",z:""} give {y,z}.
        if (other == b.end() || other->second != bytes) names.insert(name);
    }
    for (const auto& [name, bytes] : b) {
        if (!a.contains(name)) names.insert(name);
    }
    return names;
}

// Counts regular files at any depth under entries whose file name is exactly 32 characters long;
// other files there are not counted. Tests compare the count before and after a build to see how
// many entries that build added. If the entries folder is missing, the iterator's constructor
// throws.
size_t entryCount(const fs::path& cacheFolder) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cacheFolder / "entries")) {
        if (entry.is_regular_file() && entry.path().filename().string().size() == 32) ++count;
    }
    return count;
}

// Each test gets its own temporary folder holding a program folder, two pictures and one movie,
// with an album listing them in that order. The tests then build it repeatedly, changing settings,
// album texts or media between builds.
class CachedBuild : public ::testing::Test {
protected:
    void SetUp() override {
        // Every build saves its settings into this folder, so the fixture stops here if the folder
        // cannot be set up.
        ASSERT_TRUE(testing_support::useProgramCopy(programFolder()));
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 80;
        settings.imageHeight = 60;

        fs::create_directories(m_dir / "media");
        ASSERT_TRUE(testing_support::makeTestPicture(media("a.jpg"), 64, 48));
        ASSERT_TRUE(testing_support::makeTestPicture(media("b.jpg"), 50, 70, 5));
        testing_support::MovieSpec small;
        small.width = 96;
        small.height = 64;
        small.seconds = 0.4;
        ASSERT_TRUE(testing_support::makeTestMovie(media("clip.avi"), small));
        // Items are numbered in the order they are added, so a.jpg is item 00, b.jpg is 01 and the
        // movie is 02; the first test looks for w/02.flv and w/02.mp4.
        add(media("a.jpg"), u"first", 0);
        add(media("b.jpg"), u"second", 90);
        add(media("clip.avi"), u"a movie", 0);
    }

    fs::path programFolder() const { return m_dir / "program"; }
    fs::path media(const std::string& name) const { return m_dir / "media" / name; }
    fs::path cacheFolder() const { return m_dir / "cache"; }

    // Adding the same path twice appends a second entry but overwrites the single text kept under
    // that path.
    void add(const fs::path& path, const std::u16string& description, int32_t angle) {
        album.entries.push_back({fromPath(path), angle});
        album.itemTexts[fromPath(path)] = makeItemText(description, angle);
    }

    // Builds the album into a fresh folder, with the cache or without, and
    // gives the gallery's files.
    Gallery build(bool withCache) {
        // The settings are saved before every build, so a test that changes settings between
        // builds gets them in the next build.
        EXPECT_TRUE(saveSettings(programFolder(), settings));
        // The counter gives out0, out1 and so on. No build writes over an earlier gallery, so
        // earlier results stay readable for comparison.
        const fs::path destination = m_dir / ("out" + std::to_string(m_builds++));
        const auto gallery = prepareGalleryFolder(destination);
        EXPECT_TRUE(gallery);
        // An empty gallery differs from any non-empty reference, so a failed preparation also
        // fails the caller's comparison.
        if (!gallery) return {};
        // A fresh sink per build makes conversionDone counts and statusTexts describe only the
        // latest build.
        sink = std::make_unique<testing_support::RecordingSink>();
        StopFlag stop{false};
        CacheOptions options;
        options.settleTime = std::chrono::nanoseconds(0);  // the fixtures were made a moment ago
        // Without the cache the pointer stays null and setCache gets null. With it, every build
        // reopens the same folder, so entries written by earlier builds in a test are found by
        // later ones.
        std::unique_ptr<DerivedCache> cache = withCache ? DerivedCache::open(cacheFolder(), options) : nullptr;
        GalleryBuilder builder(
            programFolder(), *gallery, [this](const GalleryBuilder::AlbumLook& look) { look(album); }, stop, *sink);
        builder.setCache(cache.get());
        std::thread worker([&builder] { builder.run(); });
        worker.join();
        // Copied after the join, so the test reads the counts of the build that just ended; the
        // next build overwrites them.
        reuse = builder.reuse();
        // Exactly one start page is recorded, showing that the build finished once.
        EXPECT_EQ(sink->buildDoneStartPages.size(), 1u);
        return readGallery(*gallery);
    }

    TempDir m_dir;
    int m_builds = 0;
    Settings settings;
    Album album;
    std::unique_ptr<testing_support::RecordingSink> sink;
    ReuseCount reuse;
};

TEST_F(CachedBuild, AnUnchangedRebuildReusesEveryItemAndGivesTheGalleryOfABuildWithoutTheCache) {
    const Gallery reference = build(false);
    // The reference must hold the movie's two videos and f/01.jpg, so the comparisons below cover
    // derived movie files as well.
    ASSERT_EQ(reference.count("w/02.flv") + reference.count("w/02.mp4") + reference.count("f/01.jpg"), 3u);

    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{}) << "cold cache";
    EXPECT_EQ(reuse.reused, 0);
    EXPECT_EQ(reuse.items, 3);

    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{}) << "warm cache";
    EXPECT_EQ(reuse.reused, 3);
    // On the warm build, no conversion is reported to the sink at all.
    EXPECT_EQ(sink->count("conversionDone"), 0) << "the movie's videos came from the cache";
    EXPECT_EQ(sink->statusTexts.back(), u"Items reused from earlier builds: 3 of 3");
}

TEST_F(CachedBuild, TileAndDisplayCopiesAndTheRealSizesInTheDataComeFromTheCacheToo) {
    ASSERT_TRUE(testing_support::makeTestPicture(media("wide.jpg"), 1700, 1000));
    // The album is reset so that only the wide picture is built, as item 00.
    album = {};
    add(media("wide.jpg"), u"wide", 0);
    const Gallery reference = build(false);
    ASSERT_TRUE(reference.contains("d/00.jpg")) << "a large picture bigger than a screen has a display copy";
    ASSERT_TRUE(reference.contains("t/00.jpg")) << "a picture bigger than the tile box has a tile copy";
    // This first cached build only fills the cache. The next one must take the single item from
    // the cache and still match the reference.
    build(true);
    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{});
    EXPECT_EQ(reuse.reused, 1);
}

TEST_F(CachedBuild, ACaptionChangeChangesOnlyTheGalleryData) {
    const Gallery before = build(true);
    // Only the text changes and the file is untouched, so all three items are reused and just
    // galdata.js differs.
    album.itemTexts[fromPath(media("a.jpg"))] = makeItemText(u"a new caption", 0);
    const Gallery after = build(true);
    EXPECT_EQ(differences(before, after), std::set<std::string>{"galdata.js"});
    EXPECT_EQ(reuse.reused, 3);
}

TEST_F(CachedBuild, APhotoRewrittenInPlaceWithItsSizeAndTimeIsMadeAgainAlone) {
    // Two different pictures padded to one length (bytes after the JPEG's end are ignored).
    ASSERT_TRUE(testing_support::makeTestPicture(m_dir / "other.jpg", 64, 48, 20));
    // Both pictures are padded with zero bytes to one length, so the in-place rewrite below leaves
    // the file size unchanged.
    std::string original = readFile(media("a.jpg"));
    std::string replacement = readFile(m_dir / "other.jpg");
    const size_t length = std::max(original.size(), replacement.size());
    original.resize(length, '\0');
    replacement.resize(length, '\0');
    testing_support::writeFile(media("a.jpg"), original);
    ASSERT_NE(original, replacement);

    // Fills the cache from the padded original before its bytes are replaced.
    build(true);
    struct stat before {};
    ASSERT_EQ(::stat(media("a.jpg").c_str(), &before), 0);
    {
        // The file is opened without O_TRUNC and pwrite writes at offset 0, so the same file is
        // overwritten with the same length.
        const UniqueFd fd(::open(media("a.jpg").c_str(), O_WRONLY));
        ASSERT_EQ(::pwrite(fd.get(), replacement.data(), replacement.size(), 0), static_cast<ssize_t>(length));
    }
    const timespec times[2] = {before.st_atim, before.st_mtim};
    // Restores the access and modification times recorded before the write, so size and
    // modification time both match what the cache saw.
    ASSERT_EQ(::utimensat(AT_FDCWD, media("a.jpg").c_str(), times, 0), 0);

    const Gallery rebuilt = build(true);
    EXPECT_EQ(reuse.reused, 2) << "the other picture and the movie come from the cache";
    // A fresh uncached build gives the gallery made from the new bytes, so a reused stale copy of
    // a.jpg would show up here.
    EXPECT_EQ(differences(rebuilt, build(false)), std::set<std::string>{});
}

TEST_F(CachedBuild, AChangedMediumQualityMakesOnlyTheMediumAndTileCopiesAgain) {
    const Gallery before = build(true);
    const size_t entriesBefore = entryCount(cacheFolder());
    // Only the medium quality changes, so only entries that depend on it should be added.
    settings.imageQuality = 55;
    const Gallery after = build(true);
    // Two new entries per item: the medium picture and the tile copy, which
    // has its quality (kept empty for these small pictures, which have none);
    // the movie's still and videos are reused.
    EXPECT_EQ(entryCount(cacheFolder()), entriesBefore + 6);
    EXPECT_EQ(differences(before, after),
              (std::set<std::string>{"w/00.jpg", "w/01.jpg", "w/02.jpg"}));
    // The cached build must still match an uncached build made with the new quality.
    EXPECT_EQ(differences(after, build(false)), std::set<std::string>{});
}

// The web video is made in a box of its own: a new medium box makes the
// Flash video again, not the web video.
TEST_F(CachedBuild, ANewMediumBoxMakesTheFlashVideoAgainButNotTheWebVideo) {
    CacheOptions options;
    options.settleTime = std::chrono::nanoseconds(0);
    // The cache is opened directly, with no settle time, to test DerivedOutputs without a gallery
    // build.
    const std::unique_ptr<DerivedCache> cache = DerivedCache::open(cacheFolder(), options);
    ASSERT_TRUE(cache);
    const fs::path clip = media("clip.avi");
    const fs::path video = m_dir / "video.bin";
    testing_support::writeFile(video, "video bytes");
    {
        // The first DerivedOutputs is destroyed at the end of this block, before a second one is
        // made with the new medium box. Both videos are kept from the same file.
        DerivedOutputs outputs(cache.get(), settings);
        const DerivedOutputs::Movie movie = outputs.lookUpMovie(clip, 0);
        outputs.keepVideo(movie, clip, DerivedOutputs::Video::Flash, video);
        outputs.keepVideo(movie, clip, DerivedOutputs::Video::Web, video);
        // Taking the Flash video back under the original settings shows the entry was stored; only
        // the box change below makes it unavailable.
        ASSERT_TRUE(outputs.takeVideo(movie, DerivedOutputs::Video::Flash, m_dir / "kept.flv"));
    }
    // A medium box of 72x54 instead of 80x60, with nothing else changed.
    settings.imageWidth = 72;
    settings.imageHeight = 54;
    DerivedOutputs outputs(cache.get(), settings);
    const DerivedOutputs::Movie movie = outputs.lookUpMovie(clip, 0);
    EXPECT_FALSE(outputs.takeVideo(movie, DerivedOutputs::Video::Flash, m_dir / "again.flv"));
    EXPECT_TRUE(outputs.takeVideo(movie, DerivedOutputs::Video::Web, m_dir / "again.mp4"));
    EXPECT_EQ(readFile(m_dir / "again.mp4"), "video bytes");
}

TEST_F(CachedBuild, DamagedEntriesAreMadeAgainAndNeverReachTheGallery) {
    const Gallery reference = build(true);
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(cacheFolder() / "entries")) {
        if (entry.is_regular_file()) entries.push_back(entry.path());
    }
    // Requiring at least ten files makes sure the loop below damages several entries.
    ASSERT_GE(entries.size(), 10u);
    // Every second entry is damaged. Indices divisible by four lose their last byte, and the
    // others flip a bit in their last byte: 0 is torn, 2 flipped, 4 torn, 6 flipped.
    for (size_t i = 0; i < entries.size(); i += 2) {
        std::string bytes = readFile(entries[i]);
        if (i % 4 == 0) {
            bytes.resize(bytes.size() - 1);  // torn
        } else {
            bytes.back() = static_cast<char>(bytes.back() ^ 0x04);  // one bit flipped
        }
        testing_support::writeFile(entries[i], bytes);
    }
    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{});
    // At least one item must have met a damaged entry and been made again instead of reused.
    EXPECT_LT(reuse.reused, 3);
    // The rebuild replaced the damaged entries, so this build reuses all three items.
    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{});
    EXPECT_EQ(reuse.reused, 3) << "the damaged entries were made anew";
}

TEST_F(CachedBuild, ACacheThatCannotBeWrittenLeavesTheBuildWorking) {
    const Gallery reference = build(false);
    // Opening the cache once makes sure its folder exists before entries is replaced by an
    // ordinary file, under which nothing can be stored.
    ASSERT_TRUE(DerivedCache::open(cacheFolder()));
    fs::remove_all(cacheFolder() / "entries");
    testing_support::writeFile(cacheFolder() / "entries", "not a folder");
    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{});
    EXPECT_EQ(differences(build(true), reference), std::set<std::string>{});
    // Nothing could be stored by the build before, so nothing is reused.
    EXPECT_EQ(reuse.reused, 0);
}

// albumtool build killed at random moments, again and again, with one cache:
// every build that runs to its end afterwards gives the gallery of a build
// without the cache.
TEST_F(CachedBuild, BuildsKilledAtAnyMomentNeverLeaveAnEntryThatALaterBuildTakesWrongly) {
    ASSERT_TRUE(saveSettings(programFolder(), settings));
    ASSERT_TRUE(saveAlbum(m_dir / "a.gal", album));
    const std::string tool = (testing_support::programFolder() / "albumtool").string();
    // Spawns albumtool with its output discarded and returns the raw wait status. When killAfterMs
    // is given, the child gets SIGKILL after that many milliseconds, whether or not it has
    // finished.
    auto run = [&](const std::string& cacheHome, const fs::path& destination, std::optional<int> killAfterMs) {
        std::vector<std::string> args = {tool, "--program-folder", programFolder().string(), "build",
                                         (m_dir / "a.gal").string(), destination.string()};
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // XDG_CACHE_HOME is set first, and any inherited value is dropped, so the child sees only
        // this one.
        std::vector<std::string> environment = {"XDG_CACHE_HOME=" + cacheHome};
        for (char** variable = environ; *variable; ++variable) {
            if (!std::string_view(*variable).starts_with("XDG_CACHE_HOME=")) environment.emplace_back(*variable);
        }
        std::vector<char*> envp;
        for (std::string& variable : environment) envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child are opened on /dev/null.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t child = 0;
        EXPECT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        if (killAfterMs) {
            std::this_thread::sleep_for(std::chrono::milliseconds(*killAfterMs));
            ::kill(child, SIGKILL);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return status;
    };
    const fs::path noCache = m_dir / "no-cache-here";
    testing_support::writeFile(noCache, "");  // no cache folder can be made below a file
    ASSERT_EQ(run(noCache.string(), m_dir / "reference", std::nullopt), 0);
    // The tool writes the gallery into a ToWeb folder under the destination.
    const Gallery reference = readGallery(m_dir / "reference" / "ToWeb");
    ASSERT_FALSE(reference.empty());

    // The kill points are spread over a whole build (about a second here) and are the same in every run.
    std::mt19937 random(20261213);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path destination = m_dir / ("killed" + std::to_string(round));
        // Killed and finished runs share the cache home "xdg" inside the test folder, so leftovers
        // from every killed build stay in the cache. Each kill comes between 20 and 1200
        // milliseconds after the spawn.
        const int status = run(cacheFolder().parent_path().string() + "/xdg", destination,
                               std::uniform_int_distribution<int>(20, 1200)(random));
        // Odd rounds are always followed by a full build. Even rounds are followed by one only
        // when the tool had already exited with 0, so the next killed build starts from a cache
        // that was left mid-build.
        if (round % 2 == 1 || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
            const fs::path finished = m_dir / ("finished" + std::to_string(round));
            ASSERT_EQ(run(cacheFolder().parent_path().string() + "/xdg", finished, std::nullopt), 0);
            EXPECT_EQ(differences(readGallery(finished / "ToWeb"), reference), std::set<std::string>{});
        }
    }
}

}  // namespace
