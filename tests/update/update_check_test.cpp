// The weekly check against a real HTTP server on 127.0.0.1, with the clock
// and the system's identity fixed and the stored values in a temporary folder.
#include "app/text.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "update/update_checker.h"
#include "update_server.h"

#include <functional>
#include <gtest/gtest.h>

#include <future>
#include <optional>

namespace {

// The update check asks its one question through a function: a recording sink answers it.
std::function<bool(const std::u16string&)> askOn(testing_support::RecordingSink& sink) {
    // The lambda captures the sink by reference, so the sink must outlive every call of the
    // returned function.
    return [&sink](const std::u16string& text) { return sink.askYesNo(text); };
}

using namespace std::chrono_literals;
using core::UpdateOutcome;
using testing_support::utf16le;

// The fixed clock value in seconds. The checker reads the fixture's now through a lambda, so tests
// move time by changing that field.
constexpr uint32_t kNow = 1'800'000'000;
constexpr uint32_t kDay = 86400;
// This is the target the identity below produces: the query path plus identity().queryFields().
const std::string kQuery = "/cgi-bin/s?p=12.1033.5.1.2.01";
// Most tests write this as the list of an earlier check, then check whether it survives.
const std::u16string kOldList = u"7,http://old.test/p,Old product";

// Members are built in declaration order, so the server exists and has an address before servers()
// reads base().
class UpdateCheckTest : public ::testing::Test {
protected:
    core::UpdateServers servers() const {
        core::UpdateServers servers;
        servers.updateServer = server.base();
        servers.trackingServer = "http://track.test";
        servers.webSite = "http://www.test";
        return servers;
    }
    core::QueryIdentity identity() const { return {12, 1033, 5, 1, u"2.01"}; }

    // The clock lambda captures this, so a later change to now reaches a checker that was already
    // made. The store points at the same folder that store() opens.
    core::UpdateChecker makeChecker() {
        return core::UpdateChecker(context, servers(), core::UpdateStore(folder.path() / "Corvanta"), identity(),
                                   [this] { return now; });
    }
    core::UpdateStore store() const { return core::UpdateStore(folder.path() / "Corvanta"); }

    // Parses text the way the checker does, so expected lists carry the same tracking addresses as
    // the real ones.
    core::PromotionList listFrom(const std::u16string& text) const {
        core::PromotionList list;
        core::addPromotions(text, servers(), list);
        return list;
    }
    // Copies the shared list under the context's mutex, since a check on another thread may write
    // it.
    core::PromotionList promotions() {
        std::lock_guard lock(context.promotionsMutex);
        return context.promotions;
    }

    update_test::UpdateServer server;
    testing_support::TempDir folder;
    core::AppContext context;
    uint32_t now = kNow;
};

TEST_F(UpdateCheckTest, AnswersAndTheirEffects) {
    const std::string lines = utf16le(u"1,http://a.test/p,Alpha\n2,http://b.test/q,Beta, the one with commas");
    // The table pins these edges. 7*kDay-1 seconds is not due, while 7*kDay is due. An answer of 9
    // UTF-16 characters fails, while 10 (NEWVERSION alone) succeeds and stores an empty list. 64
    // KB of 'A' becomes 32768 characters of U+4141, while 65 KB fails. A 500 status fails whatever
    // the body.
    const struct {
        const char* name;
        int64_t lastCheckAge;  // seconds before now (negative: in the future)
        std::string answer;
        int status;
        UpdateOutcome outcome;
        std::optional<std::u16string> storedAd;  // after the check; nothing: the old one stays
    } cases[] = {
        {"checked 3 days ago: not due", 3 * kDay, lines, 200, UpdateOutcome::NotDue, std::nullopt},
        {"checked 8 days ago: due", 8 * kDay, lines, 200, UpdateOutcome::UpToDate,
         u"1,http://a.test/p,Alpha\n2,http://b.test/q,Beta, the one with commas"},
        {"just under a week: not due", 7 * kDay - 1, lines, 200, UpdateOutcome::NotDue, std::nullopt},
        {"exactly a week: due", 7 * kDay, lines, 200, UpdateOutcome::UpToDate,
         u"1,http://a.test/p,Alpha\n2,http://b.test/q,Beta, the one with commas"},
        {"a check in the future counts as due", -kDay, lines, 200, UpdateOutcome::UpToDate,
         u"1,http://a.test/p,Alpha\n2,http://b.test/q,Beta, the one with commas"},
        {"NEWVERSION alone", 8 * kDay, utf16le(u"NEWVERSION"), 200, UpdateOutcome::NewVersion, u""},
        {"NEWVERSION with a list", 8 * kDay, utf16le(u"NEWVERSION3,http://c.test/,Gamma"), 200,
         UpdateOutcome::NewVersion, u"3,http://c.test/,Gamma"},
        {"9 characters change nothing", 8 * kDay, utf16le(u"NEWVERSIO"), 200, UpdateOutcome::NoAnswer, std::nullopt},
        {"an odd last byte is dropped", 8 * kDay, utf16le(u"NEWVERSIO") + "N", 200, UpdateOutcome::NoAnswer,
         std::nullopt},
        {"an empty answer changes nothing", 8 * kDay, "", 200, UpdateOutcome::NoAnswer, std::nullopt},
        {"65 KB change nothing", 8 * kDay, std::string(65 * 1024, 'A'), 200, UpdateOutcome::NoAnswer, std::nullopt},
        {"exactly 64 KB are taken", 8 * kDay, std::string(64 * 1024, 'A'), 200, UpdateOutcome::UpToDate,
         std::u16string(32 * 1024, u'\x4141')},
        {"an error page changes nothing", 8 * kDay, lines, 500, UpdateOutcome::NoAnswer, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        context.promotions.clear();
        now = kNow;
        // For the future case lastCheckAge is -kDay, so lastCheck is kNow + 86400, and the check
        // is still due.
        const uint32_t lastCheck = static_cast<uint32_t>(kNow - c.lastCheckAge);
        // Each case starts from the same stored list and time, so the previous case's result does
        // not carry over.
        ASSERT_TRUE(store().write(kOldList, lastCheck));
        // The server keeps targets across cases, so requests are counted as growth from this
        // point.
        const size_t requestsBefore = server.targets().size();
        server.answer(c.answer, c.status);

        core::UpdateChecker checker = makeChecker();
        // Loading first puts kOldList in the context, which is why the expected list below starts
        // from it.
        checker.loadPromotions();
        EXPECT_EQ(checker.check(), c.outcome);

        const auto targets = server.targets();
        // Every outcome except NotDue sends exactly one request, failed answers included.
        const bool due = c.outcome != UpdateOutcome::NotDue;
        ASSERT_EQ(targets.size() - requestsBefore, due ? 1u : 0u);
        if (due) {
            EXPECT_EQ(targets.back(), kQuery);
        }

        // A stored text of more than 8192 bytes cannot be read back.
        const bool changed = c.storedAd.has_value();
        // Example: the 64 KB case stores 32768 characters, which is 65536 bytes and more than
        // 8192. read() then returns nothing, although the file holds the whole text.
        const std::optional<std::u16string> readBack =
            !changed ? kOldList : c.storedAd->size() * 2 <= 8192 ? c.storedAd : std::nullopt;
        EXPECT_EQ(testing_support::readFile(store().adFile()), utf16le(changed ? *c.storedAd : kOldList));
        const core::StoredUpdateValues stored = store().read();
        EXPECT_EQ(stored.ad, readBack);
        // Only a usable answer moves the stored and in-memory time to now. NotDue and failures
        // keep lastCheck.
        EXPECT_EQ(stored.time, changed ? kNow : lastCheck);
        {
            std::lock_guard lock(context.promotionsMutex);
            EXPECT_EQ(context.lastCheckTime, changed ? kNow : lastCheck);
        }
        // The new list joins the one loaded at start; a text under 10 characters means the built-in list.
        core::PromotionList expected = listFrom(kOldList);
        if (changed) {
            const bool builtIn = !readBack || readBack->size() < 10;
            for (const auto& entry : listFrom(builtIn ? core::builtInPromotionText(servers()) : *readBack)) {
                expected[entry.first] = entry.second;
            }
        }
        EXPECT_EQ(promotions(), expected);
    }
}

// With a stored time of 0 the check is due. Of the five lines, only those with an id, a page and
// two commas become entries; a line with an empty id or fewer than two commas is skipped.
TEST_F(UpdateCheckTest, PromotionLinesBecomeTrackingAddresses) {
    now = kNow;
    ASSERT_TRUE(store().write(u"", 0));
    server.answer(utf16le(u"21,http://p.test/x?y=1,First, second, third\n,http://skip.test/,no id\n"
                          u"22,http://q.test/,Second\nno commas at all\n23,only one comma"));
    core::UpdateChecker checker = makeChecker();
    EXPECT_EQ(checker.check(), UpdateOutcome::UpToDate);
    const core::PromotionList expected = {
        {u"http://track.test/cgi-bin/c?a=21&u=http://p.test/x?y=1", u"First, second, third"},
        {u"http://track.test/cgi-bin/c?a=22&u=http://q.test/", u"Second"},
    };
    EXPECT_EQ(promotions(), expected);
}

// Two callers share one checker. The second arrives while the first waits on a 1.5 s answer, and
// it gets Busy without asking a question or sending a request.
TEST_F(UpdateCheckTest, TwoTicksDuringOneSlowAnswerSendOneRequest) {
    ASSERT_TRUE(store().write(kOldList, kNow - 8 * kDay));
    server.answer(utf16le(u"NEWVERSION1,http://a.test/,Alpha"), 200, 1500ms);
    core::UpdateChecker checker = makeChecker();
    checker.loadPromotions();

    testing_support::RecordingSink firstSink, secondSink;
    firstSink.answerYes = secondSink.answerYes = true;
    std::vector<std::string> opened;
    auto open = [&opened](const std::string& address) { opened.push_back(address); };
    auto first = std::async(std::launch::async, [&] { return core::runUpdateCheck(checker, askOn(firstSink), open); });
    while (server.targets().empty()) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(core::runUpdateCheck(checker, askOn(secondSink), open), UpdateOutcome::Busy);
    EXPECT_EQ(first.get(), UpdateOutcome::NewVersion);
    // The next tick finds the check done for the week.
    EXPECT_EQ(core::runUpdateCheck(checker, askOn(secondSink), open), UpdateOutcome::NotDue);

    EXPECT_EQ(server.targets().size(), 1u);
    // Only the caller whose check found the new version asks. Its yes opens the download page
    // once.
    EXPECT_EQ(firstSink.questions, std::vector<std::u16string>{std::u16string(core::kNewVersionQuestion)});
    EXPECT_TRUE(secondSink.questions.empty());
    EXPECT_EQ(opened, std::vector<std::string>{"http://www.test/download.html"});
}

TEST_F(UpdateCheckTest, NoOpensNothingAndAStopCutsTheTransferShort) {
    ASSERT_TRUE(store().write(kOldList, kNow - 8 * kDay));
    server.answer(utf16le(u"NEWVERSION"));
    core::UpdateChecker checker = makeChecker();
    checker.loadPromotions();
    testing_support::RecordingSink sink;
    bool opened = false;
    // With answerYes left unset, the question is still asked once and the open callback is never
    // called.
    EXPECT_EQ(core::runUpdateCheck(checker, askOn(sink), [&](const std::string&) { opened = true; }),
              UpdateOutcome::NewVersion);
    EXPECT_EQ(sink.questions.size(), 1u);
    EXPECT_FALSE(opened);

    // A program that is closing stops a check waiting on a slow server at once.
    ASSERT_TRUE(store().write(kOldList, kNow - 8 * kDay));
    checker.loadPromotions();
    server.answer(utf16le(u"NEWVERSION"), 200, 3000ms);
    core::StopFlag stop{false};
    // The checker is given the flag's address, so stop must outlive the check.
    checker.setStopFlag(&stop);
    auto running = std::async(std::launch::async, [&] { return checker.check(); });
    while (server.targets().size() < 2) std::this_thread::sleep_for(5ms);
    const auto stopped = std::chrono::steady_clock::now();
    stop = true;
    EXPECT_EQ(running.get(), UpdateOutcome::NoAnswer);
    // Returning within 2 s, well under the 3 s delay, shows the transfer was abandoned rather than
    // waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    // A stopped check counts as NoAnswer and leaves the stored list as it was.
    EXPECT_EQ(store().read().ad, kOldList);
}

TEST_F(UpdateCheckTest, LoadingFallsBackToTheBuiltInList) {
    const core::PromotionList builtIn = listFrom(core::builtInPromotionText(servers()));
    // Seven of the maker's products, this one included, each with a title and a page on the maker's site.
    ASSERT_EQ(builtIn.size(), 7u);
    EXPECT_TRUE(builtIn.contains(u"http://track.test/cgi-bin/c?a=7&u=http://www.test/clipharbor.html"));
    const std::u16string self = u"http://track.test/cgi-bin/c?a=12&u=http://www.test/pictavo.html";
    ASSERT_TRUE(builtIn.contains(self));
    EXPECT_TRUE(builtIn.at(self).starts_with(u"Pictavo "));
    // Every built-in key goes through the tracking server and points at a page on the web site.
    for (const auto& [key, title] : builtIn) {
        SCOPED_TRACE(core::utf16ToUtf8(key));
        EXPECT_TRUE(key.starts_with(u"http://track.test/cgi-bin/c?a="));
        EXPECT_NE(key.find(u"&u=http://www.test/"), std::u16string::npos);
        EXPECT_GT(title.size(), 10u);
    }

    const auto adFile = store().adFile();
    // A stored list of under 10 characters or over 8192 bytes falls back to the built-in list.
    // Exactly 8192 bytes is read: kOldList, a line end and padding make 4096 characters. A time
    // that is not a number or does not fit 32 bits gives 0, while the stored list still loads.
    const struct {
        const char* name;
        std::optional<std::string> adBytes;    // nothing: no file
        std::optional<std::string> timeBytes;  // nothing: no file
        bool storedListShown;
        uint32_t lastCheckTime;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt, false, 0},
        {"a stored list", utf16le(kOldList), "1799999999\n", true, 1799999999},
        {"9 characters", utf16le(u"1,a.b,cde"), "5", false, 5},
        {"larger than 8192 bytes", utf16le(kOldList + u"\n" + std::u16string(4090, u'x')), "5", false, 5},
        {"exactly 8192 bytes", utf16le(kOldList + u"\n" + std::u16string(4096 - kOldList.size() - 1, u'x')), "5", true,
         5},
        {"a damaged time", utf16le(kOldList), "soon", true, 0},
        {"a time beyond 32 bits", utf16le(kOldList), "4294967296", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so files from the previous case cannot count.
        std::filesystem::remove_all(store().folder());
        std::filesystem::create_directories(store().folder());
        if (c.adBytes) testing_support::writeFile(adFile, *c.adBytes);
        if (c.timeBytes) testing_support::writeFile(store().timeFile(), *c.timeBytes);
        context.promotions.clear();
        makeChecker().loadPromotions();
        EXPECT_EQ(promotions(), c.storedListShown ? listFrom(kOldList) : builtIn);
        EXPECT_EQ(context.lastCheckTime, c.lastCheckTime);
    }
}

// When writing fails, the in-memory check time still moves forward. The second check is therefore
// NotDue, only one request is sent, and the new entries still reach the list.
TEST_F(UpdateCheckTest, AnUnwritableStoreStillEndsTheWeeksChecks) {
    // The values' folder cannot be made: a file stands where it belongs.
    testing_support::writeFile(folder / "Corvanta", "not a folder");
    server.answer(utf16le(u"NEWVERSION1,http://a.test/,Alpha"));
    core::UpdateChecker checker = makeChecker();
    checker.loadPromotions();
    EXPECT_EQ(checker.check(), UpdateOutcome::NewVersion);
    EXPECT_EQ(checker.check(), UpdateOutcome::NotDue);
    EXPECT_EQ(server.targets().size(), 1u);
    EXPECT_TRUE(promotions().contains(u"http://track.test/cgi-bin/c?a=1&u=http://a.test/"));
}

}  // namespace
