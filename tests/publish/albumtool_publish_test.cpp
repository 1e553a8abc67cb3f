/*
 * Runs the albumtool program as a separate process and checks its pack and publish commands by
 * exit code, printed text and files left behind. makeGallery lays out a small finished gallery
 * whose last file, galdata.js, marks the build as done. Publish tests save account settings into a
 * program folder holding a copy of app.dat, then pass that folder with --program-folder. A
 * FakeGalleryServer receives the uploads, recording requests and the INIT, PUT, END commands and
 * answering with the replies it was given. Exit code 0 means done, 1 a refusal or failure, 2 a
 * usage error.
 */
#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "fake_gallery_server.h"
#include "gallery/gallery_files.h"
#include "package_reader.h"
#include "publish/package_file.h"
#include "publish/upload_protocol.h"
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

// p holds one 777-byte picture and f starts empty; removing galdata.js or p/1.jpg gives the
// unfinished and empty galleries of later tests.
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
    // The in-process writePackage makes the bytes the tool's output must match exactly.
    core::writePackage(root / "ToWeb", root / "expected.pkg");
    // A file already at the target must be replaced, not kept or added to.
    writeFile(root / "out.pkg", "an older package that must go");

    const auto result = runAlbumtool({"pack", (root / "ToWeb").string(), (root / "out.pkg").string()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(root / "out.pkg"), readFile(root / "expected.pkg"));
    EXPECT_TRUE(publish_test::readPackage(readFile(root / "out.pkg")));

    // An empty folder still succeeds and gives a zero-byte package.
    fs::create_directories(root / "empty");
    EXPECT_EQ(runAlbumtool({"pack", (root / "empty").string(), (root / "empty.pkg").string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(root / "empty.pkg"));
    EXPECT_EQ(fs::file_size(root / "empty.pkg"), 0u);
}

TEST(AlbumtoolPack, RefusesWhatCannotWork) {
    TempDir root;
    makeGallery(root / "ToWeb");
    // A package inside the folder it packs and a missing folder are refused with 1; a missing
    // argument is a usage error, 2; each writes to stderr.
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
    // The refused package inside the folder must not have been created.
    EXPECT_FALSE(fs::exists(root / "ToWeb" / "x.pkg"));
}

class AlbumtoolPublish : public ::testing::Test {
protected:
    void SetUp() override {
        // Loads the same text table into this process, so lookupText here gives the lines the tool
        // prints.
        core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
        fs::create_directories(m_program);
        fs::copy_file(testing_support::programFolder() / "app.dat", m_program / "app.dat");
        makeGallery(m_gallery);
        // The names the gallery was built with, as the build writes them.
        ASSERT_TRUE(core::writeTextFile(
            u"\uFEFFvar galleryData = {\n  \"name\": \"Tr\\u00E9k \\\"24\\\"\",\n  \"alias\": \"trek\",\n  \"rows\": 4\n};",
            m_gallery / "galdata.js"));
    }
    // Saves address, e-mail and password into the program folder, where the tool started with
    // --program-folder reads them; the defaults are both non-empty.
    void saveAccount(const std::string& url, std::u16string email = u"a@b", std::u16string password = u"pw") {
        core::Settings settings;
        settings.publishCgi = core::utf8ToUtf16(url);
        settings.userEmail = std::move(email);
        settings.password = std::move(password);
        ASSERT_TRUE(core::saveSettings(m_program, settings));
    }
    testing_support::CommandResult publish(const FakeGalleryServer& server, std::vector<std::string> extra) {
        saveAccount(server.url());
        return publishWithSavedSettings(std::move(extra));
    }
    // Extra options come after the gallery path.
    testing_support::CommandResult publishWithSavedSettings(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--program-folder", m_program.string(), "publish", m_gallery.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return runAlbumtool(args);
    }
    // One line of looked-up text, as the tool prints it.
    static std::string text(const char16_t* key) { return core::utf16ToUtf8(core::lookupText(key)) + "\n"; }
    // Where publishing leaves the gallery's package; tests check whether it is kept or removed.
    fs::path package() const { return core::packagePathFor(m_gallery); }

    TempDir m_root;
    fs::path m_program = m_root / "program";
    fs::path m_gallery = m_root / "ToWeb";
};

TEST_F(AlbumtoolPublish, PublishesWithNameAndAliasAndPrintsTheOutcome) {
    FakeGalleryServer server;
    const auto result = publish(server, {"--name", "Ab", "--alias", "trip"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, text(u"GalleryUploaded"));
    // A successful publish is exactly one INIT, one PUT and one END.
    EXPECT_EQ(server.commands(), (std::vector<std::string>{"INIT", "PUT", "END"}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // END carries the name as "G" and the hex of the name's UTF-16LE bytes, as builtName is formed
    // below, and the alias as given.
    EXPECT_EQ(requests[2].header("X-GalleryName"), "G41006200");
    EXPECT_EQ(requests[2].header("X-GalleryAlias"), "trip");
    // The package of a published gallery stays, as in the window, until the user removes it.
    EXPECT_TRUE(server.stored() == readFile(package()));
}

// Without --name or --alias the gallery goes out under the names it was built
// with, so two galleries published one after the other do not replace each other.
TEST_F(AlbumtoolPublish, TakesTheNamesTheGalleryWasBuiltWith) {
    const std::string builtName = core::hexEncode(testing_support::utf16le(u"Tr\u00E9k \"24\""));
    // An option overrides only its own value; an empty --alias is sent empty rather than falling
    // back to trek.
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string name;
        std::string alias;
    } cases[] = {
        {"neither", {}, "G" + builtName, "trek"},
        {"alias given", {"--alias", "other"}, "G" + builtName, "other"},
        {"name given", {"--name", "Ab"}, "G41006200", "trek"},
        {"empty alias given", {"--alias", ""}, "G" + builtName, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGalleryServer server;
        const auto result = publish(server, c.args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 3u);
        // INIT and END both carry the name.
        EXPECT_EQ(requests[0].header("X-GalleryName"), c.name);
        EXPECT_EQ(requests[2].header("X-GalleryName"), c.name);
        EXPECT_EQ(requests[2].header("X-GalleryAlias"), c.alias);
    }

    // A folder the build did not finish has no names to take and is no gallery
    // to publish: nothing is sent or packed.
    fs::remove(m_gallery / "galdata.js");
    // Removed first so the check below sees only what this publish makes.
    fs::remove(package());  // left by the successful publishes above
    FakeGalleryServer server;
    const auto result = publish(server, {"--alias", "x"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find(core::utf16ToUtf8(core::lookupText(u"GalleryUnfinished"))), std::string::npos)
        << result.err;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(package()));
}

// Each missing setting is named before anything is packed.
TEST_F(AlbumtoolPublish, MissingSettingsAreNamedBeforePacking) {
    FakeGalleryServer server;
    const std::string url = server.url();
    const auto label = [](const char16_t* key) { return core::utf16ToUtf8(core::lookupText(key)); };
    const struct {
        const char* what;
        std::string url;
        std::u16string email;
        std::u16string password;
        std::string missing;
    } cases[] = {
        {"nothing set", "", u"", u"", label(u"PublishCgi") + ", " + label(u"UserEmail") + ", " + label(u"Password")},
        {"no e-mail", url, u"", u"pw", label(u"UserEmail")},
        {"no password", url, u"a@b", u"", label(u"Password")},
        {"address of 7 characters", "http://", u"a@b", u"pw", label(u"PublishCgi")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the settings the previous one saved.
        saveAccount(c.url, c.email, c.password);
        const auto result = publishWithSavedSettings({});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, "");
        const std::string expected = core::utf16ToUtf8(core::lookupText(u"PublishSettingsMissing")) + " " + c.missing + "\n";
        EXPECT_NE(result.err.find(expected), std::string::npos) << result.err;
        // The packing line must not appear, showing the settings are checked before packing; nor
        // may a package exist.
        EXPECT_EQ(result.err.find(label(u"ArchivingImages")), std::string::npos) << result.err;
        EXPECT_FALSE(fs::exists(package()));
    }
    // Some cases held the server's valid address, yet it received nothing.
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(AlbumtoolPublish, FailuresExitWithOneTheirTextAndNoPackage) {
    // The reply to INIT or END picks the outcome text on stdout: a refusal code gives its own
    // text, an answer that is no known reply gives GalleryUploadError.
    const struct {
        const char* what;
        std::string initReply;
        std::string endReply;
        const char16_t* outcome;
    } cases[] = {
        {"refused at INIT", "ERR01", "OK", u"ERR_ACCESS_DENY"},
        {"refused at END", "OK", "ERR07", u"ERR_CANT_CREATE_INDEX"},
        {"no usable answer", "Error", "OK", u"GalleryUploadError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A package from an earlier run is put in place so the test sees a failure removing it
        // too.
        writeFile(package(), "a package left by an earlier run");
        FakeGalleryServer server(c.initReply, c.endReply);
        const auto result = publish(server, {});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.out, text(c.outcome));
        EXPECT_FALSE(server.requests().empty());
        EXPECT_FALSE(fs::exists(package()));
    }

    // No server listening at all.
    saveAccount("http://127.0.0.1:1/cgi-bin/gallery");
    auto result = publishWithSavedSettings({});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out, text(u"GalleryUploadError"));
    EXPECT_FALSE(fs::exists(package()));

    FakeGalleryServer unused;
    // An empty folder takes the gallery's place.
    fs::remove_all(m_gallery);
    fs::create_directories(m_gallery);
    result = publish(unused, {"--name", "Empty"});
    EXPECT_EQ(result.exitCode, 1);  // not a finished gallery: refused before anything is packed
    EXPECT_TRUE(result.out.empty()) << result.out;
    EXPECT_TRUE(unused.requests().empty());
    EXPECT_FALSE(fs::exists(package()));

    // --name with no value and publish with no gallery are usage errors; a missing gallery folder
    // is a refusal.
    EXPECT_EQ(publish(unused, {"--name"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"publish"}).exitCode, 2);
    EXPECT_EQ(runAlbumtool({"publish", (m_root / "missing").string(), "--name", "x"}).exitCode, 1);
}

// On a pipe the progress is one line per step, not one per percent.
TEST_F(AlbumtoolPublish, ProgressToAPipeIsOneLinePerStep) {
    // 300000 bytes make one PUT sent in many chunks, each of which could move the percentage.
    writeFile(m_gallery / "f" / "big.jpg", std::string(300000, 'b'));  // a PUT of many chunks
    FakeGalleryServer server;
    const auto result = publish(server, {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // stderr holds exactly the packing and uploading lines, each once.
    EXPECT_EQ(result.err, text(u"ArchivingImages") + text(u"UploadingImages"));
    EXPECT_EQ(result.out, text(u"GalleryUploaded"));
}

TEST_F(AlbumtoolPublish, OnlyAFinishedGalleryWithItemsIsSent) {
    // refusal names the text expected on stderr; nullptr means the case must publish.
    struct Case {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> extra;
        const char16_t* refusal;  // nullptr: published
    };
    const std::vector<Case> cases = {
        {"stopped build", [this] { fs::remove(m_gallery / "galdata.js"); }, {}, u"GalleryUnfinished"},
        {"no items", [this] { fs::remove(m_gallery / "p" / "1.jpg"); }, {}, u"GalleryEmpty"},
        {"no items, allowed", [this] { fs::remove(m_gallery / "p" / "1.jpg"); }, {"--allow-empty", "--name", "E"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a freshly made gallery, so one case's change does not carry into
        // the next.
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
            // Refusals come before packing and sending, so neither a request nor a package may
            // exist.
            EXPECT_FALSE(fs::exists(core::packagePathFor(m_gallery)));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(server.commands(), (std::vector<std::string>{"INIT", "PUT", "END"}));
        }
    }
}

}  // namespace
