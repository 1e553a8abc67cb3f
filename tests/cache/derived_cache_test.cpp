/*
 * Tests the derived-output cache and the helpers it uses. SourceIndex identifies source files by a
 * hash; it remembers a stamp per file and hashes again whenever the size, inode, modification or
 * change time differs, and it saves and loads its records. DerivedCache stores outputs under a key
 * in a two-level entries folder and copies them out on request. It rejects torn or damaged entries
 * and removes them, evicts by last use within a size limit, and keeps working read-only for a user
 * who cannot write. The file-copy helpers copy byte ranges between descriptors.
 */
#include "cache/derived_cache.h"

#include "app/file_copy.h"
#include "app/unique_fd.h"
#include "cache/source_index.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

using namespace core;
using testing_support::TempDir;
using testing_support::readFile;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

using std::chrono::nanoseconds;

// Sets a file's modification time, keeping its size; its change time moves to now.
void setModified(const fs::path& path, int64_t nanosecondsSinceEpoch) {
    // The first timespec uses UTIME_OMIT to leave the access time alone; the second sets the
    // modification time. For example, 1'600'000'000'000'000'000 ns becomes 1'600'000'000 s and 0
    // ns.
    const timespec times[2] = {{0, UTIME_OMIT},
                               {static_cast<time_t>(nanosecondsSinceEpoch / 1'000'000'000),
                                static_cast<long>(nanosecondsSinceEpoch % 1'000'000'000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Rewrites the file in place (same inode) with other bytes of the same size.
void rewriteInPlace(const fs::path& path, const std::string& bytes) {
    // Opening write-only without truncating keeps the same inode. Writing at offset 0 with pwrite
    // changes bytes without changing the size when the new text is as long as the old.
    const UniqueFd fd(::open(path.c_str(), O_WRONLY));
    ASSERT_TRUE(fd.valid());
    ASSERT_EQ(::pwrite(fd.get(), bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
}

TEST(SourceIndex, TrustsAMatchingRecordAndRehashesAnyChangeIncludingAnInPlaceRewriteWithTheOldTime) {
    TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    writeFile(photo, "first content");
    // A settle time of zero lets a record be relied on at once; the second test shows how a long
    // settle time behaves.
    SourceIndex index(nanoseconds(0));

    const auto first = index.identify(photo);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->hashed);
    EXPECT_EQ(first->hash, hashBytes("first content"));
    const auto again = index.identify(photo);
    ASSERT_TRUE(again);
    // The second call finds the stored stamp unchanged, so it returns the remembered hash without
    // reading the file.
    EXPECT_FALSE(again->hashed) << "an unchanged file is known by its stamp";
    EXPECT_EQ(again->hash, first->hash);

    // Same size, same modification time: only the change time tells.
    rewriteInPlace(photo, "other content");
    // Restoring the old modification time leaves the change time, which utimensat itself moves to
    // now, as the only difference the index can see.
    setModified(photo, first->stamp.modifiedNs);
    const auto rewritten = index.identify(photo);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(rewritten->hashed);
    EXPECT_EQ(rewritten->hash, hashBytes("other content"));

    // Replaced by another file (another inode) of the same name and size.
    writeFile(dir / "new.jpg", "third content");
    // The rename puts a different inode under the same name and size, so the index must hash the
    // file again.
    fs::rename(dir / "new.jpg", photo);
    const auto replaced = index.identify(photo);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(replaced->hashed);
    EXPECT_EQ(replaced->hash, hashBytes("third content"));

    EXPECT_FALSE(index.identify(dir / "missing.jpg"));
    EXPECT_FALSE(index.identify(dir.path())) << "a folder is no source";
}

TEST(SourceIndex, AFileChangedJustBeforeItWasRecordedIsHashedEachTimeAndNotSettled) {
    TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    writeFile(photo, "fresh");
    // With a one-hour settle time, a file written moments ago counts as possibly still changing.
    // Each call hashes it again and reports it as not settled.
    SourceIndex index(std::chrono::hours(1));
    for (int i = 0; i < 2; ++i) {
        const auto identity = index.identify(photo);
        ASSERT_TRUE(identity);
        EXPECT_TRUE(identity->hashed);
        EXPECT_FALSE(identity->settled);
    }
}

TEST(SourceIndex, SurvivesSaveAndLoadAndTreatsADamagedFileAsEmpty) {
    TempDir dir;
    writeFile(dir / "a.jpg", "aaa");
    writeFile(dir / "b.jpg", "bbbb");
    SourceIndex index(nanoseconds(0));
    ASSERT_TRUE(index.identify(dir / "a.jpg"));
    ASSERT_TRUE(index.identify(dir / "b.jpg"));
    ASSERT_TRUE(index.save(dir / "sources.idx"));

    // A loaded index recognises a.jpg by its stamp without hashing, which shows the records
    // survived the round trip.
    SourceIndex loaded = SourceIndex::load(dir / "sources.idx", nanoseconds(0));
    EXPECT_EQ(loaded.size(), 2u);
    const auto known = loaded.identify(dir / "a.jpg");
    ASSERT_TRUE(known);
    EXPECT_FALSE(known->hashed);

    const std::string bytes = readFile(dir / "sources.idx");
    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = bytes;
    // XOR with 0x10 flips one bit of the middle byte. The file size stays the same, so only a
    // content check can notice it.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    for (const Damage& damage : {Damage{"truncated", bytes.substr(0, bytes.size() - 5)}, Damage{"bit flipped", flipped},
                                 Damage{"empty", ""}, Damage{"other file", "CVSRCIX1 but not an index at all"}}) {
        SCOPED_TRACE(damage.name);
        writeFile(dir / "damaged.idx", damage.bytes);
        // Every kind of damage yields an empty index rather than a failure or partly loaded
        // records.
        EXPECT_EQ(SourceIndex::load(dir / "damaged.idx", nanoseconds(0)).size(), 0u);
    }
}

// Fixture that opens a cache under a temporary folder with a chosen size limit and no settle time.
// It also gives the path where an entry for a key is stored on disk.
class CacheFolder : public ::testing::Test {
protected:
    std::unique_ptr<DerivedCache> open(uint64_t limit = kDefaultCacheLimit) {
        CacheOptions options;
        options.sizeLimit = limit;
        options.settleTime = nanoseconds(0);
        return DerivedCache::open(m_dir / "cache", options);
    }
    // Keys are built from a fixed label plus the number n, so key(1) is the same in every call and
    // every test.
    static CacheKey key(int n) { return CacheKeyText("test").add("n", n).key(); }
    fs::path entryFile(const CacheKey& k) const {
        const std::string name = k.hex();
        // Entries sit in a subfolder named by the first two hex digits of the key. A key whose hex
        // starts with "ab" lives in cache/entries/ab/<full hex>.
        return m_dir / "cache" / "entries" / name.substr(0, 2) / name;
    }
    TempDir m_dir;
};

TEST_F(CacheFolder, KeepsSmallLargeAndEmptyOutputsAndCopiesThemOutIndependentlyOfTheCache) {
    auto cache = open();
    ASSERT_TRUE(cache);
    const std::string small = "a small picture";
    std::string large(300 * 1024 + 17, '\0');
    // The large payload is over 300 KiB of varied bytes, so a copy that slipped or dropped a block
    // would not compare equal.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(cache->store(key(1), small));
    ASSERT_TRUE(cache->store(key(2), large));
    ASSERT_TRUE(cache->store(key(3), ""));

    const auto foundSmall = cache->find(key(1));
    const auto foundLarge = cache->find(key(2));
    const auto foundEmpty = cache->find(key(3));
    ASSERT_TRUE(foundSmall && foundLarge && foundEmpty);
    EXPECT_EQ(foundSmall->bytes(), small);
    EXPECT_FALSE(cache->find(key(4)));

    ASSERT_TRUE(foundLarge->copyTo(m_dir / "large.jpg"));
    EXPECT_EQ(readFile(m_dir / "large.jpg"), large);
    EXPECT_EQ(fs::status(m_dir / "large.jpg").permissions() & fs::perms::others_read, fs::perms::others_read)
        << "gallery files are made with ordinary permissions";
    ASSERT_TRUE(foundEmpty->copyTo(m_dir / "none.jpg"));
    // Copying out an empty entry creates no file, because an empty stored output stands for no
    // file.
    EXPECT_FALSE(fs::exists(m_dir / "none.jpg")) << "an empty entry stands for no file";

    // Changing the gallery's copy leaves the cache's entry as it was.
    rewriteInPlace(m_dir / "large.jpg", "changed");
    const auto reread = cache->find(key(2));
    ASSERT_TRUE(reread);
    EXPECT_EQ(reread->bytes(), large);
}

TEST_F(CacheFolder, ATornOrDamagedEntryIsNeverUsedAndIsRemoved) {
    struct Damage {
        const char* name;
        std::function<void(const fs::path&)> apply;
    };
    // Makes a damage step that flips the lowest bit of one byte. A non-negative argument counts
    // back from the end (3 means the fourth-last byte); a negative one picks byte 20 in the
    // entry's head.
    auto flipByte = [](int64_t fromEnd) {
        return [fromEnd](const fs::path& path) {
            std::string bytes = readFile(path);
            const size_t at = fromEnd >= 0 ? bytes.size() - 1 - static_cast<size_t>(fromEnd) : 20;
            bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
            writeFile(path, bytes);
        };
    };
    const Damage damages[] = {
        {"truncated payload", [](const fs::path& path) { fs::resize_file(path, fs::file_size(path) - 1); }},
        {"torn to its head", [](const fs::path& path) { fs::resize_file(path, 30); }},
        {"bit flipped in the payload", flipByte(3)},
        {"bit flipped in the head", flipByte(-1)},
        {"grown", [](const fs::path& path) { writeFile(path, readFile(path) + "x"); }},
        {"another key's entry", [this](const fs::path& path) { fs::copy_file(entryFile(key(99)), path,
                                                                             fs::copy_options::overwrite_existing); }},
    };
    auto cache = open();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(cache->store(key(99), std::string(100000, 'z')));
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        // The entry is stored again on each pass because the previous pass expects the damaged one
        // to have been removed.
        ASSERT_TRUE(cache->store(key(1), std::string(70000, 'p')));
        damage.apply(entryFile(key(1)));
        EXPECT_FALSE(cache->find(key(1)));
        EXPECT_FALSE(fs::exists(entryFile(key(1)))) << "a damaged entry makes room for a good one";
    }
}

TEST_F(CacheFolder, TheSizeLimitRemovesTheLeastRecentlyUsedEntriesFirst) {
    // Five entries of 64 KiB; the cache keeps to three of them.
    const std::string payload(64 * 1024 - 64, 'e');
    {
        auto cache = open();
        ASSERT_TRUE(cache);
        // The closing brace destroys this cache before the limited one is opened, so opening the
        // limited one is what enforces the limit.
        for (int n = 0; n < 5; ++n) ASSERT_TRUE(cache->store(key(n), payload));
    }
    // Last used long ago in the order 3, 0, 4, 1, 2: entries 3 and 0 are the oldest.
    const int64_t base = int64_t{1'600'000'000} * 1'000'000'000;
    const int order[] = {3, 0, 4, 1, 2};
    // Gives the entries modification times one second apart in the listed order, so entry 3 is
    // oldest and entry 2 newest.
    for (int i = 0; i < 5; ++i) setModified(entryFile(key(order[i])), base + i * int64_t{1'000'000'000});
    // Rounds the entry's file size up to whole 4096-byte blocks. The 64-byte shortfall in the
    // payload leaves room for each entry's head.
    const uint64_t entryBytes = static_cast<uint64_t>(fs::file_size(entryFile(key(0))) + 4095) / 4096 * 4096;

    // A limit of three and a half entries lets exactly three stay. Opening with it removes the two
    // oldest, 3 and 0.
    auto cache = open(3 * entryBytes + entryBytes / 2);
    ASSERT_TRUE(cache);
    const CacheUsage usage = cache->usage();
    EXPECT_EQ(usage.entries, 3u);
    EXPECT_LE(usage.bytes, 3 * entryBytes + entryBytes / 2);
    EXPECT_FALSE(cache->find(key(3)));
    EXPECT_FALSE(cache->find(key(0)));
    for (int n : {4, 1, 2}) EXPECT_TRUE(cache->find(key(n))) << n;

    // Using an entry makes it the newest: with 4 the oldest before, one more entry removes 1 instead.
    setModified(entryFile(key(4)), base);
    setModified(entryFile(key(1)), base + 10 * int64_t{1'000'000'000});
    setModified(entryFile(key(2)), base + 11 * int64_t{1'000'000'000});
    // A hit on entry 4 moves its modification time to now, past entry 2's time, so entry 1 becomes
    // the oldest.
    ASSERT_TRUE(cache->find(key(4)));
    EXPECT_GT(fs::last_write_time(entryFile(key(4))), fs::last_write_time(entryFile(key(2))));
    // A fourth entry exceeds the limit, so entry 1 is evicted and entries 2, 4 and 5 remain.
    ASSERT_TRUE(cache->store(key(5), payload));
    EXPECT_FALSE(cache->find(key(1)));
    for (int n : {2, 4, 5}) EXPECT_TRUE(cache->find(key(n))) << n;
    EXPECT_EQ(cache->usage().entries, 3u);
}

TEST(CacheLimit, IsTheConfiguredOneOrHalfOfWhatTheCacheAndTheFreeSpaceGiveTogether) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    struct Case {
        uint64_t cache, free, expected;
    };
    // The expected limit is the smaller of the configured 5 GiB and half of cache plus free space.
    // For 4 GiB cache and 2 GiB free, half of 6 GiB gives 3 GiB; for 0 and 100 GiB, half is 50
    // GiB, so 5 GiB wins.
    for (const Case& c : {Case{0, 100 * GiB, 5 * GiB}, Case{4 * GiB, 2 * GiB, 3 * GiB}, Case{0, 1 * GiB, GiB / 2},
                          Case{5 * GiB, 0, GiB * 5 / 2}, Case{0, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.cache) + " + " + std::to_string(c.free));
        EXPECT_EQ(effectiveCacheLimit(5 * GiB, c.cache, c.free), c.expected);
    }
}

TEST_F(CacheFolder, ClearEmptiesTheCacheAndCrashedWritersLeaveNothingThatCounts) {
    auto cache = open();
    ASSERT_TRUE(cache);
    for (int n = 0; n < 4; ++n) ASSERT_TRUE(cache->store(key(n), "entry " + std::to_string(n)));
    // What a writer killed mid-entry leaves: a temporary file, long untouched.
    const fs::path leftover = entryFile(key(7)).string() + ".0123456789abcdef.tmp";
    fs::create_directories(leftover.parent_path());
    writeFile(leftover, "half an entr");
    setModified(leftover, int64_t{1'600'000'000} * 1'000'000'000);
    // The leftover does not count as an entry, and a trim call deletes it.
    EXPECT_EQ(cache->usage().entries, 4u);
    cache->trim();
    EXPECT_FALSE(fs::exists(leftover));

    EXPECT_TRUE(cache->clear());
    EXPECT_EQ(cache->usage().entries, 0u);
    EXPECT_EQ(cache->usage().bytes, 0u);
    EXPECT_FALSE(cache->find(key(1)));
    // After clear the cache folder still works, so a store right afterwards succeeds.
    EXPECT_TRUE(cache->store(key(1), "again")) << "a cleared cache is used again";
}

TEST_F(CacheFolder, AReadOnlyCacheIsReadButNeverWrittenAndNothingFails) {
    {
        auto cache = open();
        ASSERT_TRUE(cache);
        ASSERT_TRUE(cache->store(key(1), "kept before"));
    }
    // The unprivileged user below may read the cache but not write it.
    fs::permissions(m_dir.path(), fs::perms::all);
    for (const auto& entry : fs::recursive_directory_iterator(m_dir / "cache")) {
        // Adds read and search rights for others on every path under the cache, so the
        // unprivileged user can reach the stored entries.
        fs::permissions(entry.path(), fs::perms::others_read | fs::perms::others_exec | fs::perms::owner_all,
                        fs::perm_options::add);
    }
    // The cache folder itself gets no write right for others, so that user cannot create entries
    // in it.
    fs::permissions(m_dir / "cache", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const bool ok = testing_support::runAsUnprivilegedUser([&] {
        auto cache = open();
        if (!cache) return false;
        const bool stored = cache->store(key(2), "new");
        const auto found = cache->find(key(1));
        cache->finish();
        // Passes only if the store failed, the old entry was read intact, and nothing was kept for
        // key 2. Calling finish on the way must not fail either.
        return !stored && found && found->bytes() == "kept before" && !cache->find(key(2));
    });
    EXPECT_TRUE(ok);
    // A cache folder that cannot be made at all gives no cache.
    writeFile(m_dir / "file", "");
    // The path runs through a regular file, so the cache folder cannot be created and open returns
    // no cache.
    EXPECT_FALSE(DerivedCache::open(m_dir / "file" / "cache"));
}

TEST(FileCopy, CopiesARangeToAPositionAndTellsASourceThatEndedEarly) {
    TempDir dir;
    writeFile(dir / "source", "0123456789");
    const UniqueFd source(::open((dir / "source").c_str(), O_RDONLY));
    const UniqueFd target(::open((dir / "target").c_str(), O_WRONLY | O_CREAT, 0644));
    ASSERT_TRUE(source.valid() && target.valid());
    ASSERT_EQ(::write(target.get(), "head:", 5), 5);
    // Four bytes from offset 3 are copied to the target's current position, after the five bytes
    // already written.
    EXPECT_EQ(copyFileData(source.get(), 3, 4, target.get()), CopyOutcome::Copied);
    EXPECT_EQ(readFile(dir / "target"), "head:3456");
    // Asking for 5 bytes from offset 8 of a 10-byte source reaches the end early, and the outcome
    // says so.
    EXPECT_EQ(copyFileData(source.get(), 8, 5, target.get()), CopyOutcome::SourceEnded);

    // A range copied into a new file: 6 bytes from offset 4 gives "456789".
    EXPECT_TRUE(copyRangeToNewFile(source.get(), 4, 6, dir / "tail"));
    EXPECT_EQ(readFile(dir / "tail"), "456789");
}

}  // namespace
