// Galleries of different accounts cannot reach each other in a real browser:
// headless Chromium visits a hostile gallery and a real one built by
// albumtool, both served by the real galleryserver (tests/server/browser).
#include "album/album.h"
#include "album/album_file.h"
#include "app/text.h"
#include "package_records.h"
#include "server_process.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "upload_client.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;
using testing_support::TempDir;

// Tries to read, frame and store across galleries; writes what it managed into its title.
constexpr const char* kHostilePage = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>hostile</title></head><body><script>
(async () => {
  const tried = {};
  try {
    const response = await fetch("/me/holiday/galdata.js");
    tried.fetch = "read " + (await response.text()).length;
  } catch (error) { tried.fetch = "blocked"; }
  const frame = document.createElement("iframe");
  frame.src = "/me/holiday/";
  document.body.appendChild(frame);
  await new Promise((done) => { frame.onload = done; setTimeout(done, 4000); });
  try {
    tried.frame = frame.contentDocument ? "read " + frame.contentDocument.body.innerHTML.length : "blocked";
  } catch (error) { tried.frame = "blocked"; }
  try { localStorage.setItem("k", "v"); tried.storage = "open"; } catch (error) { tried.storage = "blocked"; }
  document.title = JSON.stringify(tried);
})();
</script></body></html>
)";

// Skips unless the script runner is installed at that fixed path. Two accounts are created before
// the server starts.
TEST(BrowserIsolation, NoGalleryCanReadOrFrameAnotherAndTheViewerStillWorks) {
    const fs::path node = "/usr/bin/node";
    if (!fs::exists(node)) GTEST_SKIP() << "node is missing";
    ServerProcess server(Transport::Plain);
    ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
    ASSERT_EQ(server.addUser("eve@example.org", "evil").exitCode, 0);
    ASSERT_TRUE(server.start()) << server.log();

    // A real gallery of three pictures, published with albumtool.
    TempDir root;
    // A private program folder holds a copy of the shipped html and app.dat, so the settings saved
    // below change only this copy.
    const fs::path program = root / "program";
    fs::create_directories(program);
    fs::copy(testing_support::programFolder() / "html", program / "html", fs::copy_options::recursive);
    fs::copy_file(testing_support::programFolder() / "app.dat", program / "app.dat");
    core::Album album;
    album.albumName = u"Holiday";
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        ASSERT_TRUE(testing_support::makeTestPicture(root / name, 90, 60));
        album.entries.push_back({core::fromPath(root / name), 0});
    }
    ASSERT_TRUE(core::saveAlbum(root / "a.gal", album));
    core::Settings settings;
    settings.userEmail = u"me@example.org";
    settings.password = u"s3cret";
    // The upload address comes from the running server, so albumtool publishes to it.
    settings.publishCgi = core::utf8ToUtf16(server.uploadUrl());
    ASSERT_TRUE(core::saveSettings(program, settings));
    // Building a.gal into out produces out/ToWeb, which the next step publishes.
    const auto built = testing_support::runAlbumtool(
        {"--program-folder", program.string(), "build", (root / "a.gal").string(), (root / "out").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    // Published under the name Holiday, the gallery is served at /me/holiday/, which is the path
    // the hostile page and the script use.
    const auto published = testing_support::runAlbumtool(
        {"--program-folder", program.string(), "publish", (root / "out" / "ToWeb").string(), "--name", "Holiday"});
    ASSERT_EQ(published.exitCode, 0) << published.out << server.log();

    // The hostile page, published by another account.
    const std::string hostile = server_test::fileRecord("index.html", kHostilePage);
    // The package size declared for the upload is the byte length of that record.
    const core::UploadAccount eve{u"eve@example.org", u"evil", u"Trap", {}, 0, static_cast<int64_t>(hostile.size()), {}};
    ASSERT_EQ(UploadClient(server).publish(eve, hostile), "OK");

    // The script gets the server's base URL, the path of the real gallery and the path of the
    // hostile one, and it decides the outcome with its exit code.
    const auto checked = testing_support::runProgram(
        node, {std::string(TEST_SOURCE_DIR) + "/tests/server/browser/isolation.mjs", server.baseUrl(), "/me/holiday/",
               "/eve/trap/"});
    // Exit code 77 turns into a skip, with the script's output given as the reason.
    if (checked.exitCode == 77) GTEST_SKIP() << checked.out;
    EXPECT_EQ(checked.exitCode, 0) << checked.out << checked.err;
}

}  // namespace
