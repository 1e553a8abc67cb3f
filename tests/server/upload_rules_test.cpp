// What the real galleryserver accepts and keeps: uploads keyed by the
// package's hash, account limits checked at INIT, unfinished uploads that
// expire, accounts that start empty, one server per data folder, and the
// headers and answers visitors get.
#include "package_records.h"
#include "publish/package_digest.h"
#include "server_process.h"
#include "support/test_support.h"
#include "upload_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;
using testing_support::readFile;
using testing_support::writeFile;

core::UploadAccount me(std::u16string name, const std::string& package, bool withHash = false) {
    core::UploadAccount account{u"me@example.org", u"s3cret", std::move(name), {}, 0,
                                static_cast<int64_t>(package.size()), {}};
    if (withHash) {
        const testing_support::TempDir scratch;
        writeFile(scratch.path() / "p.pkg", package);
        const core::StopFlag never{false};
        account.packageSha256 = core::packageSha256(scratch.path() / "p.pkg", never);
    }
    return account;
}

// A package whose one page holds `size` bytes of `letter`.
std::string pageOf(char letter, size_t size) { return server_test::fileRecord("index.html", std::string(size, letter)); }

class UploadRules : public ::testing::Test {
protected:
    void start(const std::string& config = {}) {
        server = std::make_unique<ServerProcess>(Transport::Plain, config);
        ASSERT_EQ(server->addUser("me@example.org", "s3cret").exitCode, 0);
        ASSERT_TRUE(server->start()) << server->log();
    }
    fs::path pages() const { return server->dataFolder() / "public" / "me"; }
    size_t partFiles() const {
        std::error_code ec;
        size_t count = 0;
        for (fs::directory_iterator it(server->dataFolder() / "uploads" / "me", ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            ++count;
        }
        return count;
    }
    std::unique_ptr<ServerProcess> server;
};

TEST_F(UploadRules, AChangedPackageOfTheSameSizeIsNeverSplicedIntoAResume) {
    start();
    UploadClient client(*server);
    const std::string older = pageOf('o', 1000);
    const std::string newer = pageOf('n', 1000);
    const auto first = me(u"Trip", older, /*withHash=*/true);
    // A client that sends the hash is offered the contents exchange, its hash echoed.
    ASSERT_EQ(client.init(first), "OK\r\nCONTENTS " + first.packageSha256);
    client.cutPut(first, older.substr(0, 482), older.size());
    const auto held = [&] {
        std::error_code ec;
        for (fs::directory_iterator it(server->dataFolder() / "uploads" / "me", ec); !ec && it != fs::directory_iterator();
             it.increment(ec)) {
            return it->file_size();
        }
        return uintmax_t{0};
    };
    for (int wait = 0; wait < 500 && held() < 482; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(client.init(first), "OK482\r\nCONTENTS " + first.packageSha256);  // the same package resumes

    // Another package of that name and size starts afresh, and its END names the address.
    const auto second = me(u"Trip", newer, true);
    ASSERT_EQ(client.init(second), "OK\r\nCONTENTS " + second.packageSha256);
    client.put(second, newer);
    EXPECT_EQ(client.end(second), "OK\r\n" + server->baseUrl() + "/me/trip/");
    EXPECT_EQ(readFile(pages() / "trip" / "index.html"), std::string(1000, 'n'));
    EXPECT_EQ(client.end(second), "OK\r\n" + server->baseUrl() + "/me/trip/");  // a repeated END of that package
    EXPECT_EQ(partFiles(), 0u);

    // Bytes that are not the announced package are refused at END and not kept.
    const auto liar = me(u"Trip", older, true);
    ASSERT_EQ(client.init(liar).substr(0, 4), "OK\r\n");
    client.put(liar, newer);
    EXPECT_EQ(client.end(liar), "ERR03");
    EXPECT_EQ(partFiles(), 0u);
    EXPECT_EQ(readFile(pages() / "trip" / "index.html"), std::string(1000, 'n'));
}

TEST_F(UploadRules, AccountLimitsAreCheckedAtInit) {
    start("max_account_bytes = 5000\nmax_uploads_per_account = 2\nmax_package_entries = 3\n"
          "max_galleries_per_account = 2\n");
    UploadClient client(*server);
    const struct {
        const char* what;
        core::UploadAccount account;
        std::string answer;
    } atInit[] = {
        {"above the account's bytes", me(u"Huge", std::string(6000, 'h')), "ERR02"},
        {"first upload", me(u"One", pageOf('1', 100)), "OK"},
        {"second upload", me(u"Two", pageOf('2', 100)), "OK"},
        {"a third unfinished upload, in place of the oldest", me(u"Three", pageOf('3', 100)), "OK"},
    };
    for (const auto& c : atInit) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(client.init(c.account), c.answer);
    }
    EXPECT_EQ(partFiles(), 2u);
    EXPECT_EQ(client.init(me(u"One", pageOf('1', 100))), "OK");  // One's was the one that gave way
    EXPECT_EQ(partFiles(), 2u);

    // Finishing them makes room; a package of too many entries is refused whole.
    EXPECT_EQ(client.publish(me(u"One", pageOf('1', 100)), pageOf('1', 100)), "OK");
    EXPECT_EQ(client.publish(me(u"Two", pageOf('2', 100)), pageOf('2', 100)), "OK");
    std::string crowded;
    for (const char* name : {"a", "b", "c", "d"}) crowded += server_test::fileRecord(name, "x");
    EXPECT_EQ(client.publish(me(u"One", crowded), crowded), "ERR03");
    // Two galleries are the most: a third name is refused before anything is sent.
    EXPECT_EQ(client.init(me(u"Four", pageOf('4', 100))), "ERR02");
    EXPECT_EQ(partFiles(), 1u);  // Three's, waiting for its END
    // Replacing one stays within the bytes only when the old version's bytes are not counted twice.
    EXPECT_EQ(client.publish(me(u"Two", pageOf('2', 4000)), pageOf('2', 4000)), "OK");
    EXPECT_EQ(client.init(me(u"One", pageOf('1', 1000))), "ERR02");
}

TEST_F(UploadRules, UnfinishedUploadsExpireAfterADay) {
    start();
    UploadClient client(*server);
    const std::string package = pageOf('p', 1000);
    ASSERT_EQ(client.init(me(u"Old", package)), "OK");
    client.cutPut(me(u"Old", package), package.substr(0, 300), package.size());
    ASSERT_EQ(client.init(me(u"Fresh", package)), "OK");
    client.cutPut(me(u"Fresh", package), package.substr(0, 200), package.size());
    const auto held = [&] {
        std::vector<uintmax_t> sizes;
        for (const auto& entry : fs::directory_iterator(server->dataFolder() / "uploads" / "me")) sizes.push_back(entry.file_size());
        std::sort(sizes.begin(), sizes.end());
        return sizes;
    };
    for (int wait = 0; wait < 500 && held() != std::vector<uintmax_t>{200, 300}; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(held(), (std::vector<uintmax_t>{200, 300}));
    server->stop();
    for (const auto& entry : fs::directory_iterator(server->dataFolder() / "uploads" / "me")) {
        if (fs::file_size(entry) == 300) fs::last_write_time(entry, fs::file_time_type::clock::now() - std::chrono::hours(25));
    }
    ASSERT_TRUE(server->start()) << server->log();
    EXPECT_EQ(UploadClient(*server).init(me(u"Old", package)), "OK");  // starts afresh
    EXPECT_EQ(UploadClient(*server).init(me(u"Fresh", package)), "OK");  // kept, but sent again to be compared
    EXPECT_EQ(partFiles(), 2u);
}

TEST_F(UploadRules, ARemovedAccountsNameAndGalleriesPassToNobody) {
    start();
    UploadClient client(*server);
    const std::string package = pageOf('m', 100);
    ASSERT_EQ(client.publish(me(u"Mine", package), package), "OK");
    ASSERT_EQ(client.init(me(u"Unfinished", package)), "OK");
    const auto removed = server->command({"remove-user", "me@example.org"});
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_FALSE(fs::exists(pages()));
    EXPECT_EQ(UploadClient(*server).fetch("/me/mine/")->status, 404);

    // A new account with an e-mail of the same name gets another name and nothing of the old one.
    ASSERT_EQ(server->addUser("me@other.example", "new-pass").exitCode, 0);
    EXPECT_EQ(server->command({"list-users"}).out, "me@other.example\tme-2\n");
    EXPECT_EQ(server->addUser("you@other.example", "pw", {"--name", "me"}).exitCode, 1);
    core::UploadAccount other{u"me@other.example", u"new-pass", u"Unfinished", {}, 0, 200, {}};
    EXPECT_EQ(UploadClient(*server).init(other), "OK");
    EXPECT_FALSE(fs::exists(server->dataFolder() / "public" / "me-2" / "mine"));
    // The old account's files are kept in the archive.
    bool archived = false;
    for (const auto& entry : fs::recursive_directory_iterator(server->dataFolder() / "archive" / "me")) {
        archived = archived || entry.path().filename() == "mine";
    }
    EXPECT_TRUE(archived);
}

TEST_F(UploadRules, OneServerPerDataFolderAndGalleriesLeftAsideComeBack) {
    start();
    UploadClient client(*server);
    const std::string package = pageOf('k', 100);
    ASSERT_EQ(client.publish(me(u"Kept", package), package), "OK");

    const struct {
        const char* what;
        std::string config;
        const char* reason;
    } second[] = {
        {"same data folder", "data_folder = " + server->dataFolder().string() + "\n", "another galleryserver uses"},
        {"same port", "port = " + std::to_string(server->port()) + "\n", "cannot listen"},
    };
    for (const auto& c : second) {
        SCOPED_TRACE(c.what);
        ServerProcess other(Transport::Plain, c.config);
        EXPECT_FALSE(other.start());
        EXPECT_NE(other.log().find(c.reason), std::string::npos) << other.log();
    }
    EXPECT_EQ(client.fetch("/me/kept/")->status, 200);  // the first one still serves

    // A swap interrupted after the old version was moved aside: the next start puts it back.
    server->kill();
    fs::rename(pages() / "kept", pages() / "kept.old");
    ASSERT_TRUE(server->start()) << server->log();
    EXPECT_EQ(readFile(pages() / "kept" / "index.html"), std::string(100, 'k'));
    EXPECT_FALSE(fs::exists(pages() / "kept.old"));
    EXPECT_NE(UploadClient(*server).fetch("/me/")->body.find("kept/"), std::string::npos);
}

TEST_F(UploadRules, VisitorsGetIsolatedGalleriesAndSoundAnswers) {
    start();
    UploadClient client(*server);
    const std::string package = pageOf('v', 100);
    ASSERT_EQ(client.publish(me(u"Shown", package), package), "OK");
    fs::create_directories(server->dataFolder() / "public" / "3232235777");

    const struct {
        const char* what;
        std::string path;
        httplib::Headers headers;
        int status;
        std::vector<std::pair<std::string, std::string>> expected;
    } cases[] = {
        {"gallery page", "/me/shown/", {}, 200,
         {{"Content-Security-Policy", "sandbox allow-scripts allow-popups allow-downloads"},
          {"X-Content-Type-Options", "nosniff"}, {"X-Frame-Options", ""}}},
        {"account page", "/me/", {}, 200,
         {{"X-Frame-Options", "DENY"}, {"Content-Security-Policy", "frame-ancestors 'none'"},
          {"X-Content-Type-Options", "nosniff"}}},
        {"site page", "/", {}, 200, {{"X-Frame-Options", "DENY"}}},
        {"range past the end", "/me/shown/index.html", {{"Range", "bytes=100-"}}, 416, {{"Content-Range", "bytes */100"}}},
        {"range clamped", "/me/shown/index.html", {{"Range", "bytes=90-5000"}}, 206, {{"Content-Range", "bytes 90-99/100"}}},
        {"range set", "/me/shown/index.html", {{"Range", "bytes=0-1,5-6"}}, 200, {{"Content-Length", "100"}}},
        {"folder without its slash", "/me/shown", {}, 301, {{"Location", "/me/shown/"}}},
        {"doubled leading slash", "//3232235777", {}, 301, {{"Location", "/3232235777/"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = client.fetch(c.path, c.headers);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, c.status);
        for (const auto& [name, value] : c.expected) EXPECT_EQ(got->get_header_value(name), value) << name;
    }
}

}  // namespace
