// Republishing sends only what changed: albumtool builds real galleries and
// publishes them to a real galleryserver, whose log says what each PUT brought.
#include "album/album.h"
#include "album/album_file.h"
#include "app/text.h"
#include "publish/sha256.h"
#include "server_process.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "support/test_tls.h"
#include "upload_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <set>

namespace {

namespace fs = std::filesystem;
using server_test::ServerProcess;
using server_test::UploadClient;
using testing_support::readFile;
using testing_support::TempDir;

// Every file and folder below `folder`, relative, with the files' bytes.
std::map<std::string, std::string> tree(const fs::path& folder) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = fs::relative(entry.path(), folder).string();
        found[relative] = entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
    }
    return found;
}

// The distinct contents of a gallery's files, by hash, with their sizes.
std::map<std::string, size_t> contentsOf(const std::map<std::string, std::string>& files) {
    std::map<std::string, size_t> contents;
    for (const auto& [name, bytes] : files) {
        if (bytes != "<folder>") contents[core::sha256Hex(bytes)] = bytes.size();
    }
    return contents;
}

// The bytes the server says its PUTs brought, in all.
uint64_t receivedBytes(const std::string& log) {
    uint64_t total = 0;
    const std::regex received("upload: received ([0-9]+) bytes");
    for (std::sregex_iterator it(log.begin(), log.end(), received), end; it != end; ++it) {
        total += std::stoull((*it)[1].str());
    }
    return total;
}

class ContentsExchange : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
        ASSERT_TRUE(server.start()) << server.log();
        const fs::path shipped = testing_support::programFolder();
        fs::create_directories(m_program);
        fs::copy(shipped / "html", m_program / "html", fs::copy_options::recursive);
        fs::copy_file(shipped / "app.dat", m_program / "app.dat");
        core::Settings settings;
        settings.thumbWidth = 40;
        settings.thumbHeight = 30;
        settings.imageWidth = 160;
        settings.imageHeight = 120;
        settings.userEmail = u"me@example.org";
        settings.password = u"s3cret";
        settings.publishCgi = core::utf8ToUtf16(server.uploadUrl());
        ASSERT_TRUE(core::saveSettings(m_program, settings));
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) {
            ASSERT_TRUE(testing_support::makeTestPicture(m_root / name, 300 + static_cast<int>(m_pictures.size()) * 7, 200));
            m_pictures.push_back(core::fromPath(m_root / name));
        }
        testing_support::MovieSpec movie;
        movie.width = 160;
        movie.height = 120;
        movie.seconds = 0.5;
        ASSERT_TRUE(testing_support::makeTestMovie(m_root / "m.avi", movie));
        movie.pattern = "color=c=red";
        ASSERT_TRUE(testing_support::makeTestMovie(m_root / "n.avi", movie));
        album.albumName = u"Holiday";
        for (size_t i = 0; i < 3; ++i) album.entries.push_back({m_pictures[i], 0});
        album.entries.push_back({core::fromPath(m_root / "m.avi"), 0});
    }

    // Builds the album into a fresh out/ToWeb.
    void build() {
        fs::remove_all(m_root / "out");
        ASSERT_TRUE(core::saveAlbum(m_root / "a.gal", album));
        const auto built = testing_support::runAlbumtool(
            {"--program-folder", m_program.string(), "build", (m_root / "a.gal").string(), (m_root / "out").string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
    }
    testing_support::CommandResult publish() {
        return testing_support::runAlbumtool({"--program-folder", m_program.string(), "publish", gallery().string(),
                                              "--name", "Holiday", "--ca-file",
                                              testing_support::tlsFiles().ca.string()});
    }
    fs::path gallery() const { return m_root / "out" / "ToWeb"; }
    fs::path published() const { return server.dataFolder() / "public" / "me" / "holiday"; }

    ServerProcess server;
    TempDir m_root;
    fs::path m_program = m_root / "program";
    std::vector<std::u16string> m_pictures;
    core::Album album;
};

TEST_F(ContentsExchange, EachRepublishSendsOnlyTheChangedContentsAndServesTheLocalGallery) {
    struct Step {
        const char* what;
        std::function<void(core::Album&)> change;
    };
    const std::u16string movie = core::fromPath(m_root / "m.avi");
    const std::vector<Step> steps = {
        {"first publish", [](core::Album&) {}},
        {"caption changed", [&](core::Album& a) { a.itemTexts[m_pictures[0]] = core::makeItemText(u"At the sea", 0); }},
        {"one photo turned", [&](core::Album& a) {
             a.entries[1].angle = 90;
             a.itemTexts[m_pictures[1]] = core::makeItemText(u"", 90);
         }},
        {"one item removed", [&](core::Album& a) { a.entries.erase(a.entries.begin() + 2); }},
        {"one item added", [&](core::Album& a) { a.entries.insert(a.entries.begin() + 2, {m_pictures[3], 0}); }},
        {"the movie replaced", [&](core::Album& a) { a.entries.back().path = core::fromPath(m_root / "n.avi"); }},
    };
    std::map<std::string, size_t> before;
    uint64_t receivedBefore = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(album);
        build();
        const auto local = tree(gallery());
        const auto result = publish();
        ASSERT_EQ(result.exitCode, 0) << result.out << result.err << server.log();

        uint64_t changed = 0;
        for (const auto& [hash, size] : contentsOf(local)) {
            if (!before.contains(hash)) changed += size;
        }
        const uint64_t received = receivedBytes(server.log()) - receivedBefore;
        // The changed contents, and besides them only the manifest and the records' heads.
        EXPECT_GE(received, changed);
        EXPECT_LE(received, changed + 200 * local.size() + 100) << result.out;
        if (&step != &steps.front()) {
            EXPECT_NE(result.err.find("the rest is already on the server"), std::string::npos) << result.err;
        }
        EXPECT_EQ(tree(published()), local);
        before = contentsOf(local);
        receivedBefore += received;
    }

    // Served over HTTP, byte for byte; and only the contents the gallery names are kept.
    UploadClient visitor(server);
    for (const auto& [name, bytes] : tree(gallery())) {
        if (bytes == "<folder>") continue;
        const auto served = visitor.fetch("/me/holiday/" + name);
        ASSERT_TRUE(served) << name;
        EXPECT_TRUE(served->body == bytes) << name;
    }
    size_t stored = 0;
    for (const auto& entry : fs::recursive_directory_iterator(server.dataFolder() / "contents" / "me")) {
        if (entry.is_regular_file()) ++stored;
    }
    EXPECT_EQ(stored, before.size());
}

}  // namespace
