#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "fake_gallery_server.h"
#include "package_reader.h"
#include "publish/package_file.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using publish_test::FakeGalleryServer;
using testing_support::TempDir;
using testing_support::readFile;
using testing_support::runAlbumtool;
using testing_support::writeFile;

void makeGallery(const fs::path& gallery) {
    fs::create_directories(gallery / "p");
    fs::create_directories(gallery / "f");
    writeFile(gallery / "index.html", "<html></html>");
    writeFile(gallery / "p" / "1.jpg", std::string(777, 'j'));
    writeFile(gallery / "galdata.js", "var g = [];");  // the finished build's last file
}

TEST(AlbumtoolPack, WritesThePackageOfAFolder) {
    TempDir root;
    makeGallery(root / "ToWeb");
    core::writePackage(root / "ToWeb", root / "expected.pkg");
    writeFile(root / "out.pkg", "an older package that must go");

    const auto result = runAlbumtool({"pack", (root / "ToWeb").string(), (root / "out.pkg").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(root / "out.pkg"), readFile(root / "expected.pkg"));
    EXPECT_TRUE(publish_test::readPackage(readFile(root / "out.pkg")));

    fs::create_directories(root / "empty");
    EXPECT_EQ(runAlbumtool({"pack", (root / "empty").string(), (root / "empty.pkg").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(root / "empty.pkg"));
    EXPECT_EQ(fs::file_size(root / "empty.pkg"), 0u);
}

TEST(AlbumtoolPack, RefusesWhatCannotWork) {
    TempDir root;
    makeGallery(root / "ToWeb");
    const struct {
        const char* name;
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {"package inside the folder", {"pack", (root / "ToWeb").string(), (root / "ToWeb" / "x.pkg").string()}, 1},
        {"missing folder", {"pack", (root / "missing").string(), (root / "x.pkg").string()}, 1},
        {"one argument", {"pack", (root / "ToWeb").string()}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = runAlbumtool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_FALSE(result.err.empty());
    }
    EXPECT_FALSE(fs::exists(root / "ToWeb" / "x.pkg"));
}

class AlbumtoolPublish : public ::testing::Test {
protected:
    void SetUp() override {
        core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
        fs::create_directories(m_program);
        fs::copy_file(testing_support::programFolder() / "app.dat", m_program / "app.dat");
        makeGallery(m_gallery);
    }
    testing_support::CommandResult publish(const FakeGalleryServer& server, std::vector<std::string> extra) {
        core::Settings settings;
        settings.publishCgi = core::utf8ToUtf16(server.url());
        settings.userEmail = u"a@b";
        settings.password = u"pw";
        EXPECT_TRUE(core::saveSettings(m_program, settings));
        std::vector<std::string> args = {"--program-folder", m_program.string(), "publish", m_gallery.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runAlbumtool(args);
    }
    static std::string text(const char16_t* key) { return core::utf16ToUtf8(core::lookupText(key)) + "\n"; }

    TempDir m_root;
    fs::path m_program = m_root / "program";
    fs::path m_gallery = m_root / "ToWeb";
};

TEST_F(AlbumtoolPublish, PublishesWithNameAndAliasAndPrintsTheOutcome) {
    FakeGalleryServer server;
    const auto result = publish(server, {"--name", "Ab", "--alias", "trip"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, text(u"GalleryUploaded"));
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INIT", "PUT", "END"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].header("X-GalleryName"), "G41006200");
    EXPECT_EQ(requests[2].header("X-GalleryAlias"), "trip");
    EXPECT_TRUE(server.stored() == readFile(core::packagePathFor(m_gallery)));
}

TEST_F(AlbumtoolPublish, FailuresExitWithOneAndTheirText) {
    FakeGalleryServer refusing("ERR01");
    auto result = publish(refusing, {});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, text(u"ERR_ACCESS_DENY"));
    EXPECT_EQ(refusing.requests().at(0).header("X-GalleryName"), "G");

    FakeGalleryServer unused;
    EXPECT_EQ(publish(unused, {"--name"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"publish"}).exitCode, 2);
}

TEST_F(AlbumtoolPublish, OnlyAFinishedGalleryWithItemsIsSent) {
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> extra;
        const char16_t* refusal;  // nullptr: published
    };
    const std::vector<Case> cases = {
        {"stopped build", [this] { fs::remove(m_gallery / "galdata.js"); }, {}, u"GalleryUnfinished"},
        {"no folder at all", [this] { fs::remove_all(m_gallery); }, {}, u"GalleryUnfinished"},
        {"no items", [this] { fs::remove(m_gallery / "p" / "1.jpg"); }, {}, u"GalleryEmpty"},
        {"no items, allowed", [this] { fs::remove(m_gallery / "p" / "1.jpg"); }, {"--allow-empty"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(m_gallery);
        makeGallery(m_gallery);
        c.change();
        FakeGalleryServer server;
        const auto result = publish(server, c.extra);
        if (c.refusal) {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.out.empty()) << result.out;
            EXPECT_NE(result.err.find(core::utf16ToUtf8(core::lookupText(c.refusal))), std::string::npos) << result.err;
            EXPECT_TRUE(server.requests().empty());
            EXPECT_FALSE(fs::exists(core::packagePathFor(m_gallery)));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(server.commands(), (std::vector<std::string>{"INIT", "PUT", "END"}));
        }
    }
}

}  // namespace
