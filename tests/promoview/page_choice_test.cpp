// Which page the viewer shows, for folders of pages made by the test, with
// the time and the generator fixed.
#include "promoview/page_choice.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// QTemporaryDir removes the folder when destroyed, so the path is good only while dir lives.
fs::path folderOf(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

// Writes text to the file pageFile names for index; an empty text still makes the file.
void writePage(const fs::path& folder, int index, const std::string& text) {
    std::ofstream(promoview::pageFile(folder, index), std::ios::binary) << text;
}

TEST(PageChoice, CountsPagesUpToTheFirstGapAndDrawsOneOfThem) {
    constexpr std::time_t kNow = 1'800'000'123;
    // counted is what countPages must find: pages from 1 up to the first missing or empty one,
    // page 0 never counted. The page for draw d fits d mod (counted + 1), so counted 3 and draw 5
    // give page 1, and page 0 stays a possible choice; with counted 0 it is always 0.
    const struct {
        const char* name;
        std::vector<std::pair<int, std::string>> pages;  // number, content
        int counted;
        std::vector<int> shownForDraws;  // the page for draws 0, 1, 2, …, 7
    } cases[] = {
        {"pages 1 to 3", {{0, "0"}, {1, "1"}, {2, "2"}, {3, "3"}}, 3, {0, 1, 2, 3, 0, 1, 2, 3}},
        {"page 1 only", {{1, "1"}}, 1, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"a gap at 2", {{1, "1"}, {3, "3"}}, 1, {0, 1, 0, 1, 0, 1, 0, 1}},
        {"an empty 1.html", {{1, ""}, {2, "2"}, {3, "3"}}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"no pages at all", {}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"only page 0", {{0, "0"}}, 0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const fs::path folder = folderOf(dir);
        for (const auto& [index, text] : c.pages) writePage(folder, index, text);
        ASSERT_EQ(promoview::countPages(folder), c.counted);

        for (int draw = 0; draw < static_cast<int>(c.shownForDraws.size()); ++draw) {
            std::optional<unsigned> seed;
            int draws = 0;
            // The first function records the seed; the second counts calls and, through the comma
            // operator, returns the draw number as the random value.
            const promoview::RandomGenerator generator{[&](unsigned value) { seed = value; },
                                                       [&] { return ++draws, draw; }};
            EXPECT_EQ(promoview::choosePage(c.counted, kNow, generator), c.shownForDraws[draw]);
            // With nothing to choose from the generator is not touched.
            EXPECT_EQ(seed, c.counted > 0 ? std::optional<unsigned>(static_cast<unsigned>(kNow)) : std::nullopt);
            EXPECT_EQ(draws, c.counted > 0 ? 1 : 0);
        }
    }
}

TEST(PageChoice, StartsWithinOneSecondShowTheSamePage) {
    const promoview::RandomGenerator generator = promoview::cRuntimeGenerator();
    std::vector<int> shown;
    // Forty consecutive seconds, each chosen twice.
    for (std::time_t second = 1'800'000'000; second < 1'800'000'040; ++second) {
        const int first = promoview::choosePage(3, second, generator);
        // Since the seed is taken from the time on every call, this unrelated draw between the two
        // calls must not change the page.
        std::rand();  // whatever ran in between
        EXPECT_EQ(promoview::choosePage(3, second, generator), first);
        EXPECT_GE(first, 0);
        EXPECT_LE(first, 3);
        shown.push_back(first);
    }
    // Over forty seconds every page comes up.
    for (int page = 0; page <= 3; ++page) EXPECT_NE(std::count(shown.begin(), shown.end(), page), 0) << page;
}

TEST(PageChoice, FileSizeOfFilesFoldersAndMissingOnes) {
    QTemporaryDir dir;
    const fs::path folder = folderOf(dir);
    writePage(folder, 1, "12345");
    EXPECT_EQ(promoview::fileSize(promoview::pageFile(folder, 1)), 5);
    // fileSize gives -1 for a missing path and for a folder.
    EXPECT_EQ(promoview::fileSize(promoview::pageFile(folder, 2)), -1);
    EXPECT_EQ(promoview::fileSize(folder), -1);
    // A folder named like a page is no page.
    fs::create_directory(promoview::pageFile(folder, 2));
    writePage(folder, 3, "3");
    EXPECT_EQ(promoview::countPages(folder), 1);
}

}  // namespace
