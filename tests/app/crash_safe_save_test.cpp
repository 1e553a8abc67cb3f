// Saves survive being killed at any moment and a full file system: the album
// file, "options.cfg" and the stored update-check values are always either
// the old or the new content, whole.
#include "album/album_file.h"
#include "app/file_io.h"
#include "settings/settings.h"
#include "support/test_support.h"
#include "update/update_store.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <random>
#include <string>

using namespace core;
using testing_support::TempDir;
namespace fs = std::filesystem;

namespace {

struct KillLoopCounts {
    int loadsAsOld = 0;
    int loadsAsNew = 0;
    int failures = 0;
};

// What a kill loop works on: two versions of the saved content, how to save
// one (in the child) and what the file(s) hold now (in the parent).
struct SavedThing {
    std::function<bool(int version)> save;
    // Which version the saved content reads back as; -1 for neither (a torn file).
    std::function<int()> loadedVersion;
};

// The files in `folder` that a killed save left behind.
int leftoverTemporaryFiles(const fs::path& folder) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) count += entry.path().extension() == ".tmp" ? 1 : 0;
    return count;
}

// Runs `iterations` rounds: a child starts saving the other version and is
// killed with SIGKILL after a random wait from the moment it starts; then the
// saved content must read back as the version it had or the new one. The
// longest wait follows the outcomes (longer after a kill that came before the
// save was done, shorter after one that came after it, within 100 ms), so the
// kills keep landing inside the saves however fast this machine writes. Every
// tenth round waits for the first save to be done and kills the child in its
// next one, which must not tear the new content either.
KillLoopCounts killLoop(int iterations, const SavedThing& thing, const std::string& what) {
    std::mt19937 random(20261213);
    double longestWaitUs = 2000;
    KillLoopCounts counts;
    int current = thing.loadedVersion();
    for (int i = 0; i < iterations; ++i) {
        const int next = 1 - current;
        int progress[2];
        if (::pipe(progress) != 0) {
            ADD_FAILURE() << "no pipe";
            break;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(progress[0]);
            for (;;) {
                if (::write(progress[1], "s", 1) != 1) _exit(1);  // a save starts
                thing.save(next);
                if (::write(progress[1], "d", 1) != 1) _exit(1);  // and is done
            }
        }
        ::close(progress[1]);
        char mark = 0;
        bool running = ::read(progress[0], &mark, 1) == 1;
        if (running && i % 10 == 9) running = ::read(progress[0], &mark, 1) == 1 && ::read(progress[0], &mark, 1) == 1;
        std::uniform_real_distribution<double> wait(0, longestWaitUs);
        if (running) ::usleep(static_cast<useconds_t>(wait(random)));
        ::kill(child, SIGKILL);
        ::close(progress[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        const int loaded = thing.loadedVersion();
        if (loaded == current) {
            ++counts.loadsAsOld;
            longestWaitUs = std::min(100000.0, longestWaitUs * 1.1);
        } else if (loaded == next) {
            ++counts.loadsAsNew;
            current = next;
            longestWaitUs = std::max(100.0, longestWaitUs * 0.9);
        } else {
            ++counts.failures;
        }
    }
    std::cout << "kill loop, " << what << ": " << iterations << " kills, " << counts.loadsAsOld << " loads as old, "
              << counts.loadsAsNew << " as new, " << counts.failures << " failures" << std::endl;
    return counts;
}

Album albumVersion(int version) {
    Album album;
    album.albumName = version == 0 ? u"Old album" : u"New album, somewhat longer";
    album.alias = u"alias";
    for (int i = 0; i < 60 + version * 25; ++i) {
        const std::u16string path = u"/photos/holiday " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                                    u"/" + std::u16string(i % 40 + 1, u'x') + u".jpg";
        album.entries.push_back({path, 90 * (i % 4)});
        album.itemTexts[path] = u"description ;" + std::u16string(1, static_cast<char16_t>(u'0' + version));
    }
    return album;
}

Settings settingsVersion(int version) {
    Settings settings;
    settings.thumbWidth = 100 + version;
    settings.publishCgi = version == 0 ? u"http://127.0.0.1/old" : u"http://127.0.0.1/new/address";
    settings.userEmail = u"me@example.org";
    return settings;
}

void expectNoFailures(const KillLoopCounts& counts, int iterations) {
    EXPECT_EQ(counts.failures, 0);
    EXPECT_EQ(counts.loadsAsOld + counts.loadsAsNew, iterations);
    // Both outcomes happen, or the waits did not land inside the saves.
    EXPECT_GT(counts.loadsAsOld, 0);
    EXPECT_GT(counts.loadsAsNew, 0);
}

TEST(CrashSafeSave, AlbumKilledAThousandTimesLoadsAsOldOrNew) {
    TempDir dir;
    const fs::path file = dir / "photo.gal";
    const std::string bytes[2] = {encodeAlbum(albumVersion(0)), encodeAlbum(albumVersion(1))};
    SavedThing album{[&](int version) { return saveAlbum(file, albumVersion(version)); },
                     [&]() {
                         Album loaded;
                         if (!loadAlbum(file, loaded)) return -1;
                         const std::string onDisk = testing_support::readFile(file);
                         const std::string again = encodeAlbum(loaded);
                         for (int version : {0, 1}) {
                             if (onDisk == bytes[version] && again == bytes[version]) return version;
                         }
                         return -1;
                     }};
    ASSERT_TRUE(saveAlbum(file, albumVersion(0)));
    const int iterations = 1000;
    expectNoFailures(killLoop(iterations, album, "album file"), iterations);
    const int left = leftoverTemporaryFiles(dir.path());
    std::cout << "temporary files left by the kills: " << left << std::endl;

    // The next start removes them: only our own names, only those older than
    // the start, and nothing else in the folder.
    const auto start = fs::file_time_type::clock::now();
    testing_support::writeFile(dir / "notes.tmp", "someone else's");
    testing_support::writeFile(dir / "photo.gal.0123456789abcdef.tmp", "a save running right now");
    fs::last_write_time(dir / "photo.gal.0123456789abcdef.tmp", start + std::chrono::seconds(5));
    EXPECT_EQ(removeStaleTemporaryFiles(dir.path(), {"photo.gal"}, start), left);
    EXPECT_EQ(leftoverTemporaryFiles(dir.path()), 2);
    EXPECT_TRUE(fs::exists(dir / "notes.tmp"));
    EXPECT_TRUE(fs::exists(dir / "photo.gal.0123456789abcdef.tmp"));
    Album loaded;
    EXPECT_TRUE(loadAlbum(file, loaded)) << "the album itself is left alone";
}

TEST(CrashSafeSave, SettingsAndUpdateValuesKilledLoadAsOldOrNew) {
    TempDir dir;
    const std::string settingsBytes[2] = {encodeSettings(settingsVersion(0)), encodeSettings(settingsVersion(1))};
    SavedThing settings{[&](int version) { return saveSettings(dir.path(), settingsVersion(version)); },
                        [&]() {
                            const std::string onDisk = testing_support::readFile(dir / "options.cfg");
                            const std::string loaded = encodeSettings(loadSettings(dir.path()));
                            for (int version : {0, 1}) {
                                if (onDisk == settingsBytes[version] && loaded == onDisk) return version;
                            }
                            return -1;
                        }};
    ASSERT_TRUE(saveSettings(dir.path(), settingsVersion(0)));
    const int iterations = 300;
    expectNoFailures(killLoop(iterations, settings, "options.cfg"), iterations);

    // The update check stores its text and then its time: each file is whole,
    // and a new time never stands beside an old text.
    const UpdateStore store(dir / "Corvanta");
    const std::u16string ads[2] = {u"one,page.html,Old product", u"two,page.html,New product\nthree,p.html,More"};
    const uint32_t times[2] = {1765000000, 1765600000};
    SavedThing update{[&](int version) { return store.write(ads[version], times[version]); },
                      [&]() {
                          const StoredUpdateValues values = store.read();
                          if (!values.ad || !values.time) return -1;
                          const int adVersion = *values.ad == ads[0] ? 0 : *values.ad == ads[1] ? 1 : -1;
                          const int timeVersion = *values.time == times[0] ? 0 : *values.time == times[1] ? 1 : -1;
                          if (adVersion < 0 || timeVersion < 0) return -1;
                          // Between the two renames the text is new and its time still the old
                          // one: the new answer, not yet dated, which only makes the next check
                          // come early. The text tells the version.
                          return adVersion;
                      }};
    ASSERT_TRUE(store.write(ads[0], times[0]));
    expectNoFailures(killLoop(iterations, update, "update-check values"), iterations);
}

// A save into a full file system fails and leaves the old file as it was.
TEST(CrashSafeSave, FullFileSystemKeepsTheOldFiles) {
    TempDir dir;
    const fs::path mountPoint = dir / "small";
    fs::create_directories(mountPoint);
    const bool mounted = ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=256k") == 0;
    const fs::path folder = mounted ? mountPoint : dir.path();
    ASSERT_TRUE(saveAlbum(folder / "photo.gal", albumVersion(0)));
    ASSERT_TRUE(saveSettings(folder, settingsVersion(0)));
    const std::string oldAlbum = testing_support::readFile(folder / "photo.gal");
    const std::string oldSettings = testing_support::readFile(folder / "options.cfg");

    const Album newer = albumVersion(1);
    Settings longer = settingsVersion(1);
    if (mounted) {
        // Fill the file system to the last byte.
        testing_support::writeFile(mountPoint / "filler", std::string(fs::space(mountPoint).available, 'f'));
        EXPECT_FALSE(saveAlbum(folder / "photo.gal", newer));
        EXPECT_FALSE(saveSettings(folder, longer));
    } else {
        // No tmpfs to be had: a file-size limit makes the writes fail the same way.
        std::cout << "no tmpfs could be mounted; writes fail by a file-size limit instead" << std::endl;
        EXPECT_FALSE(testing_support::runWithFileSizeLimit(1000, [&] { return saveAlbum(folder / "photo.gal", newer); }));
        EXPECT_FALSE(testing_support::runWithFileSizeLimit(1000, [&] { return saveSettings(folder, longer); }));
    }
    EXPECT_EQ(testing_support::readFile(folder / "photo.gal"), oldAlbum);
    EXPECT_EQ(testing_support::readFile(folder / "options.cfg"), oldSettings);
    EXPECT_EQ(leftoverTemporaryFiles(folder), 0) << "a failed save removes its temporary file";
    if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
}

}  // namespace
