// albumtool update-check against a local update server, with the user's
// values in a temporary configuration folder.
#include "support/test_support.h"
#include "update_server.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using testing_support::ScopedEnvironment;
using testing_support::utf16le;

// The tool runs as a separate process several times against one server, and the order matters:
// each run sees the check time and list that the run before it stored.
TEST(AlbumtoolUpdateCheckTest, ChecksWeeklyOrWhenForcedAndPrintsTheList) {
    update_test::UpdateServer server;
    testing_support::TempDir program, config;
    testing_support::writeFile(program / "update.conf", "update-server = " + server.base() +
                                                            "\ntracking-server = http://track.test\n"
                                                            "web-site = http://www.test\n");
    // Fixing the locale makes the query's language field come out as 3079, the value the system
    // identity test expects for de_AT.
    const ScopedEnvironment configHome("XDG_CONFIG_HOME", config.path().string());
    const ScopedEnvironment locale("LC_ALL", "de_AT.UTF-8");
    const std::vector<std::string> tool = {"--program-folder", program.path().string(), "update-check"};
    // Each run repeats the program folder and the command, then appends extra flags such as
    // --force.
    auto run = [&](std::vector<std::string> extra = {}) {
        std::vector<std::string> args = tool;
        args.insert(args.end(), extra.begin(), extra.end());
        return testing_support::runAlbumtool(args);
    };

    // The answer is sent as UTF-16LE, and the leading NEWVERSION marks a new version. Only the
    // first two commas split a line, so the title keeps its comma.
    server.answer(utf16le(u"NEWVERSION5,http://five.test/,Five, with a comma"));
    auto result = run();
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("update check: a new version is available at http://www.test/download.html\n"),
              std::string::npos);
    EXPECT_NE(result.out.find("promotion\tFive, with a comma\thttp://track.test/cgi-bin/c?a=5&u=http://five.test/\n"),
              std::string::npos);
    ASSERT_EQ(server.targets().size(), 1u);
    // Fields that depend on the machine running the test are matched as any digits. The language
    // field and the version text are fixed.
    EXPECT_TRUE(std::regex_match(server.targets()[0], std::regex(R"(/cgi-bin/s\?p=12\.3079\.\d+\.\d+\.2\.01)")))
        << server.targets()[0];
    // The stored list is the answer without its NEWVERSION prefix, kept as UTF-16LE bytes.
    EXPECT_EQ(testing_support::readFile(config / "Corvanta" / "ad"), utf16le(u"5,http://five.test/,Five, with a comma"));

    // Within the week nothing is sent, unless forced.
    result = run();
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("update check: not due (last check "), std::string::npos) << result.out;
    EXPECT_EQ(server.targets().size(), 1u);
    // This answer has no NEWVERSION prefix, so the forced run reports no new version but still
    // replaces the list.
    server.answer(utf16le(u"6,http://six.test/,Six"));
    result = run({"--force"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("update check: no new version\n"), std::string::npos);
    EXPECT_NE(result.out.find("promotion\tSix\t"), std::string::npos);
    EXPECT_EQ(server.targets().size(), 2u);

    // A failed check says so and leaves the stored list alone.
    server.answer("short");
    result = run({"--force"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no usable answer from " + server.base() + "/cgi-bin/s?p=12.3079."), std::string::npos)
        << result.err;
    // Six from the previous forced run is still printed, so the failed check left the stored list
    // unchanged.
    EXPECT_NE(result.out.find("promotion\tSix\t"), std::string::npos);
    // An option the tool does not accept ends with code 2, which differs from a failed check's 1.
    EXPECT_EQ(run({"--now"}).exitCode, 2);
}

}  // namespace
