#include "album/album.h"
#include "album/album_file.h"
#include "app/text.h"
#include "gallery_tree.h"
#include "package_records.h"
#include "publish/package_file.h"
#include "server/static_files.h"
#include "server_process.h"
#include "settings/settings.h"
#include "support/media_fixtures.h"
#include "support/test_support.h"
#include "support/test_tls.h"
#include "upload_client.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::writeFile;

using server_test::tree;

// Counts overlapping matches, because each search restarts one byte after the last hit: "aaa"
// holds "aa" twice.
size_t countOf(const std::string& text, const std::string& needle) {
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// The account of the test user with the given gallery name and announced package size; the other
// fields stay empty or zero.
core::UploadAccount account(std::u16string name, int64_t size, std::u16string password = u"s3cret") {
    return core::UploadAccount{u"me@example.org", std::move(password), std::move(name), {}, 0, size, {}};
}

// A small package of one page and one "picture" whose bytes all are `letter`.
std::string packageOf(char letter, size_t size) {
    // Paths in the records use backslashes. The page is size / 2 + 1 bytes, so packageOf('a',
    // 1000) holds a 1000-byte picture and a 501-byte index.html.
    return server_test::folderRecord("p\\") + server_test::fileRecord("p\\00.jpg", std::string(size, letter)) +
           server_test::fileRecord("index.html", std::string(size / 2 + 1, letter));
}

// Base fixture: the server is configured here but started only by each test or derived fixture, so
// setup can run before it listens.
class GalleryServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Proxy variables are removed from the environment, which child processes inherit, so the
        // machine's settings cannot steer the loopback requests elsewhere.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
    }
    fs::path publicFolder() const { return server.dataFolder() / "public"; }

    // These two limits are what ErrorCodesOfTheExchange probes: 30000001 bytes and a fourth
    // gallery both get ERR02.
    ServerProcess server{Transport::Tls, "max_package_bytes = 30000000\nmax_galleries_per_account = 3\n"};
};

// albumtool builds a real gallery and publishes it with the real client over HTTPS.
class AlbumtoolToServer : public GalleryServerTest {
protected:
    // Order matters: the gallery is built before the server starts, and the upload address is
    // known only after start(), so the settings are saved twice.
    void SetUp() override {
        GalleryServerTest::SetUp();
        // A private program folder gets copies of the shipped html folder and app.dat, so the
        // settings written below never touch the shipped ones.
        const fs::path shipped = testing_support::programFolder();
        fs::create_directories(m_program);
        fs::copy(shipped / "html", m_program / "html", fs::copy_options::recursive);
        fs::copy_file(shipped / "app.dat", m_program / "app.dat");
        core::Album album;
        album.albumName = u"Holiday";
        for (const char* name : {"a.jpg", "b.jpg"}) {
            // Two 90×60 test pictures, in album order; the published gallery names the first one
            // p/00.jpg.
            ASSERT_TRUE(testing_support::makeTestPicture(m_root / name, 90, 60));
            album.entries.push_back({core::fromPath(m_root / name), 0});
        }
        ASSERT_TRUE(core::saveAlbum(m_root / "a.gal", album));
        // Small sizes keep the build and the uploads fast.
        m_settings.thumbWidth = 40;
        m_settings.thumbHeight = 30;
        m_settings.imageWidth = 80;
        m_settings.imageHeight = 60;
        m_settings.userEmail = u"Me@Example.org";  // e-mails compare without letter case
        m_settings.password = u"s3cret";
        ASSERT_TRUE(core::saveSettings(m_program, m_settings));
        const auto built = testing_support::runAlbumtool(
            {"--program-folder", m_program.string(), "build", (m_root / "a.gal").string(), (m_root / "out").string()});
        ASSERT_EQ(built.exitCode, 0) << built.err;
        ASSERT_TRUE(server.start()) << server.log();
        // The second save points publishing at the running server.
        m_settings.publishCgi = core::utf8ToUtf16(server.uploadUrl());
        ASSERT_TRUE(core::saveSettings(m_program, m_settings));
    }
    // Runs albumtool publish on the built gallery with the test CA file, so the client accepts the
    // server's test certificate; extra arguments are appended.
    testing_support::CommandResult publish(std::vector<std::string> extra) {
        std::vector<std::string> args = {"--program-folder", m_program.string(), "publish", gallery().string(),
                                         "--ca-file", testing_support::tlsFiles().ca.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        return testing_support::runAlbumtool(args);
    }
    // The folder that the build writes and publish uploads.
    fs::path gallery() const { return m_root / "out" / "ToWeb"; }

    TempDir m_root;
    fs::path m_program = m_root / "program";
    core::Settings m_settings;
};

// The address albumtool prints after "Your gallery is at".
std::string shownAddress(const std::string& out) {
    // Returns an empty string when the output holds no address, which then fails the comparisons
    // that use it.
    std::smatch found;
    return std::regex_search(out, found, std::regex("Your gallery is at (https://[^ \r\n]+)")) ? found[1].str() : "";
}

TEST_F(AlbumtoolToServer, PublishesByteIdenticalOverHttpsAndShowsTheAddress) {
    // The alias "Trip 2024" becomes the folder trip-2024: lowercased, with the space turned into a
    // hyphen.
    auto result = publish({"--name", "Holiday", "--alias", "Trip 2024"});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err << server.log();
    const fs::path published = publicFolder() / "me" / "trip-2024";
    EXPECT_EQ(tree(published), tree(gallery()));
    // The contents exchange: WANT, then the contents package.
    EXPECT_EQ(countOf(server.log(), "PUT /upload"), 2u);
    EXPECT_EQ(shownAddress(result.out), server.baseUrl() + "/me/trip-2024/");

    // Published again after a change that keeps every size: the changed file
    // goes again (a name and a size do not say that nothing changed) and is served.
    std::string data = readFile(gallery() / "galdata.js");
    ASSERT_FALSE(data.empty());
    // The middle byte is flipped between 'x' and another letter, so the file keeps its size and
    // only its content differs.
    data[data.size() / 2] = data[data.size() / 2] == 'x' ? 'y' : 'x';
    writeFile(gallery() / "galdata.js", data);
    result = publish({"--name", "Holiday", "--alias", "Trip 2024"});
    EXPECT_EQ(result.exitCode, 0) << result.out;
    // Two more PUTs, the same WANT and contents pair, which shows the changed file was sent again.
    EXPECT_EQ(countOf(server.log(), "PUT /upload"), 4u);
    EXPECT_EQ(readFile(published / "galdata.js"), data);

    UploadClient visitor(server);
    const auto accountPage = visitor.fetch("/me/");
    ASSERT_TRUE(accountPage);
    EXPECT_NE(accountPage->body.find("href=\"trip-2024/\""), std::string::npos);
    EXPECT_NE(accountPage->body.find("trip-2024/p/00.jpg"), std::string::npos);  // its first picture
    EXPECT_NE(visitor.fetch("/")->body.find("href=\"me/\""), std::string::npos);
    // bytes=2-9 is inclusive, so eight bytes from offset 2 are expected with status 206.
    const auto picture = visitor.fetch("/me/trip-2024/p/00.jpg", {{"Range", "bytes=2-9"}});
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 206);
    EXPECT_EQ(picture->body, readFile(gallery() / "p" / "00.jpg").substr(2, 8));
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/jpeg");
    // Asks for identity coding so the body can be compared byte for byte with index.html.
    const auto page = visitor.fetch("/me/trip-2024/", {{"Accept-Encoding", "identity"}});
    EXPECT_EQ(page->body, readFile(gallery() / "index.html"));
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "");
    // Sending back the ETag just received means the page has not changed, so the answer is 304.
    EXPECT_EQ(visitor.fetch("/me/trip-2024/", {{"If-None-Match", page->get_header_value("ETag")}})->status, 304);
    // The folder address without its trailing slash is redirected.
    EXPECT_EQ(visitor.fetch("/me/trip-2024")->status, 301);

    // A private gallery is served under an address that cannot be guessed, shown to its owner only, and not listed.
    m_settings.privateGallery = 1;
    ASSERT_TRUE(core::saveSettings(m_program, m_settings));
    result = publish({"--name", "Hidden"});
    ASSERT_EQ(result.exitCode, 0) << result.out;
    const std::string address = shownAddress(result.out);
    // The private address is the name, a hyphen and 20 lowercase letters or digits, and the plain
    // /me/hidden/ address does not serve it.
    ASSERT_TRUE(std::regex_match(address, std::regex(".*/me/hidden-[a-z0-9]{20}/"))) << result.out;
    EXPECT_EQ(visitor.fetch(address.substr(server.baseUrl().size()))->status, 200);
    EXPECT_EQ(visitor.fetch("/me/hidden/")->status, 404);
    EXPECT_EQ(visitor.fetch("/me/")->body.find("hidden"), std::string::npos);
    // Made public again: the private address is gone, the plain one serves it.
    m_settings.privateGallery = 0;
    ASSERT_TRUE(core::saveSettings(m_program, m_settings));
    result = publish({"--name", "Hidden"});
    EXPECT_EQ(shownAddress(result.out), server.baseUrl() + "/me/hidden/");
    EXPECT_EQ(visitor.fetch(address.substr(server.baseUrl().size()))->status, 404);
    // No secret reaches the log.
    EXPECT_EQ(server.log().find("s3cret"), std::string::npos);
    // The password is checked both as typed and hex-encoded.
    EXPECT_EQ(server.log().find(core::hexEncode("s3cret")), std::string::npos);
}

// Returns a marker text instead of throwing, so a failed comparison shows why the body could not
// be unpacked.
std::string gunzip(const std::string& packed) {
    z_stream stream{};
    // A window of 15 plus 16 tells zlib to expect a gzip header and trailer instead of a raw zlib
    // stream.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return "(no zlib)";
    std::string out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int status = Z_OK;
    // Inflates into a 16 KiB buffer until zlib reports anything but Z_OK; only Z_STREAM_END means
    // the whole stream was read.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END ? out : "(not gzip)";
}

// Text files go gzip-compressed to browsers that accept it, each form with
// its own validator; pictures, byte ranges and refusing browsers get the
// file's own bytes.
TEST_F(AlbumtoolToServer, TextFilesGoCompressedToBrowsersThatTakeGzip) {
    ASSERT_EQ(publish({"--name", "Holiday"}).exitCode, 0) << server.log();
    UploadClient visitor(server);
    // Bodies stay as sent, so a gzip body reaches gunzip instead of being unpacked by the client.
    visitor.keepEncodedBodies();
    const std::string data = readFile(gallery() / "galdata.js");
    const struct {
        const char* what;
        std::string path;
        httplib::Headers headers;
        bool compressed;
    } cases[] = {
        {"script, gzip taken", "/me/holiday/galdata.js", {{"Accept-Encoding", "gzip, deflate, br"}}, true},
        {"page, any coding", "/me/holiday/", {{"Accept-Encoding", "*"}}, true},
        {"script, gzip refused", "/me/holiday/galdata.js", {{"Accept-Encoding", "gzip;q=0, identity"}}, false},
        {"script, no coding named", "/me/holiday/galdata.js", {}, false},
        {"script, a range", "/me/holiday/galdata.js", {{"Accept-Encoding", "gzip"}, {"Range", "bytes=0-"}}, false},
        {"picture", "/me/holiday/p/00.jpg", {{"Accept-Encoding", "gzip"}}, false},
    };
    std::string plainTag;
    std::string packedTag;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = visitor.fetch(c.path, c.headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->get_header_value("Content-Encoding"), c.compressed ? "gzip" : "");
        const std::string body = c.compressed ? gunzip(answer->body) : answer->body;
        if (c.path.ends_with("galdata.js")) {
            EXPECT_EQ(body, data);
            EXPECT_EQ(answer->get_header_value("Vary"), "Accept-Encoding");
            (c.compressed ? packedTag : plainTag) = answer->get_header_value("ETag");
        } else if (c.path.ends_with("/")) {
            EXPECT_EQ(body, readFile(gallery() / "index.html"));
        } else {
            EXPECT_EQ(body, readFile(gallery() / "p" / "00.jpg"));
        }
    }
    EXPECT_FALSE(packedTag.empty());
    EXPECT_NE(packedTag, plainTag);
    // Each validator answers for its own form only.
    EXPECT_EQ(visitor.fetch("/me/holiday/galdata.js", {{"Accept-Encoding", "gzip"}, {"If-None-Match", packedTag}})->status, 304);
    // Without Accept-Encoding the plain form is chosen, and the gzip validator does not match it,
    // so the full file comes back.
    EXPECT_EQ(visitor.fetch("/me/holiday/galdata.js", {{"If-None-Match", packedTag}})->status, 200);
}

// The Content-Disposition of a download: a plain ASCII name for old clients
// and the name itself percent-encoded; a name that is no single usable file
// name gives way to the file's own.
TEST(DownloadDisposition, NamesTheFileAfterTheWantedNameOrItsOwn) {
    const struct {
        std::string wanted;
        const char* disposition;
    } cases[] = {
        {"IMG_2041.JPG", "attachment; filename=\"IMG_2041.JPG\"; filename*=UTF-8''IMG_2041.JPG"},
        {"Tom's \"\xC3\xA9t\xC3\xA9\"%;.jpg",
         "attachment; filename=\"Tom's ___t____;.jpg\"; filename*=UTF-8''Tom%27s%20%22%C3%A9t%C3%A9%22%25%3B.jpg"},
        {"a\r\nSet-Cookie: x", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
        {"../x.jpg", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
        {"a\\b.jpg", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
        {"..", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
        {"", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
        {std::string(256, 'a'), "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(server::downloadDisposition(c.wanted, "00.jpg"), c.disposition);
    }
}

// A gallery page's sandbox keeps a link's "download" from working, so the
// page asks for "?download=NAME": the answer is the file as an attachment of
// that name, and a range of it stays a range. (The HTTP library's client
// decodes percent signs in the header values it hands over.)
TEST_F(AlbumtoolToServer, ADownloadRequestIsAnsweredAsAnAttachmentOfItsName) {
    ASSERT_EQ(publish({"--name", "Holiday"}).exitCode, 0) << server.log();
    UploadClient visitor(server);
    // The f folder holds the file that the download requests ask for.
    const std::string picture = readFile(gallery() / "f" / "00.jpg");
    const struct {
        const char* query;
        const char* disposition;
    } cases[] = {
        {"", ""},
        {"?download=IMG_2041.JPG", "attachment; filename=\"IMG_2041.JPG\"; filename*=UTF-8''IMG_2041.JPG"},
        {"?download=%C3%A9t%C3%A9.jpg", "attachment; filename=\"__t__.jpg\"; filename*=UTF-8''\xC3\xA9t\xC3\xA9.jpg"},
        {"?download=a%0D%0ASet-Cookie%3A%20x", "attachment; filename=\"00.jpg\"; filename*=UTF-8''00.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const auto answer = visitor.fetch(std::string("/me/holiday/f/00.jpg") + c.query);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->get_header_value("Content-Disposition"), c.disposition);
        EXPECT_FALSE(answer->has_header("Set-Cookie"));
        EXPECT_EQ(answer->body, picture);
    }
    // The query also works with a range: 206, the first ten bytes, and the attachment header.
    const auto part = visitor.fetch("/me/holiday/f/00.jpg?download=x.jpg", {{"Range", "bytes=0-9"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, picture.substr(0, 10));
    EXPECT_EQ(part->get_header_value("Content-Disposition"), "attachment; filename=\"x.jpg\"; filename*=UTF-8''x.jpg");
}

// Without --name each gallery goes out under the album name it was built
// with, so a second gallery does not replace the first.
TEST_F(AlbumtoolToServer, GalleriesPublishedWithoutNamesKeepTheirOwn) {
    core::Album winter;
    winter.albumName = u"Winter";
    // The alias gives the folder snow-2025, while Holiday, with no alias, goes out as holiday.
    winter.alias = u"Snow 2025";
    winter.entries.push_back({core::fromPath(m_root / "a.jpg"), 0});
    ASSERT_TRUE(core::saveAlbum(m_root / "winter.gal", winter));
    const auto built = testing_support::runAlbumtool({"--program-folder", m_program.string(), "build",
                                                      (m_root / "winter.gal").string(), (m_root / "out2").string()});
    ASSERT_EQ(built.exitCode, 0) << built.err;

    // No --name: the first gallery must take the name it was built with.
    auto result = publish({});
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err << server.log();
    const std::vector<std::string> winterArgs = {"--program-folder", m_program.string(), "publish",
                                                 (m_root / "out2" / "ToWeb").string(), "--ca-file",
                                                 testing_support::tlsFiles().ca.string()};
    result = testing_support::runAlbumtool(winterArgs);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err << server.log();
    EXPECT_EQ(tree(publicFolder() / "me" / "holiday"), tree(gallery()));
    EXPECT_EQ(tree(publicFolder() / "me" / "snow-2025"), tree(m_root / "out2" / "ToWeb"));
}

TEST_F(AlbumtoolToServer, AnUploadCutOffAndTheServerKilledResumesWhereItStopped) {
    // The package is written by hand so half of it can be sent and the connection cut, as if the
    // upload broke off.
    const fs::path package = core::packagePathFor(gallery());
    core::writePackage(gallery(), package);
    const std::string bytes = readFile(package);
    const auto me = account(u"Holiday", static_cast<int64_t>(bytes.size()));
    UploadClient client(server);
    ASSERT_EQ(client.init(me), "OK");
    const size_t half = bytes.size() / 2;
    // Sends the first half while announcing the full size, then cuts the connection.
    client.cutPut(me, bytes.substr(0, half), bytes.size());

    // Whatever arrived is kept across a crash of the server.
    const auto heldBytes = [&] {
        // Size of the first file in the account's upload folder, or 0 while none exists yet.
        for (const auto& entry : fs::directory_iterator(server.dataFolder() / "uploads" / "me")) return fs::file_size(entry);
        return uintmax_t{0};
    };
    // Waits up to 500 × 10 ms = 5 s for the server to store the half that was sent.
    for (int wait = 0; wait < 500 && heldBytes() < half; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(heldBytes(), half);
    // A kill, not a clean stop: what was stored must survive without any shutdown work.
    server.kill();
    ASSERT_TRUE(server.start()) << server.log();
    // The restarted server's upload address is saved again, since the settings point at the old
    // process.
    m_settings.publishCgi = core::utf8ToUtf16(server.uploadUrl());
    ASSERT_TRUE(core::saveSettings(m_program, m_settings));
    // Without the package's hash the client is asked to send the last 64 KiB held again, to be compared.
    EXPECT_EQ(UploadClient(server).init(me), half > 65536 ? "OK" + std::to_string(half - 65536) : "OK");

    const auto result = publish({"--name", "Holiday"});
    ASSERT_EQ(result.exitCode, 0) << result.out << server.log();
    EXPECT_EQ(tree(publicFolder() / "me" / "holiday"), tree(gallery()));
}

TEST_F(GalleryServerTest, ErrorCodesOfTheExchange) {
    ASSERT_TRUE(server.start()) << server.log();
    UploadClient client(server);
    const std::string package = packageOf('a', 1000);
    const auto me = account(u"Errors", static_cast<int64_t>(package.size()));
    auto stranger = me;
    stranger.userEmail = u"nobody@example.org";

    EXPECT_EQ(client.init(account(u"Errors", 10, u"wrong")), "ERR01");
    EXPECT_EQ(client.init(stranger), "ERR01");
    // A wrong password is reported before an unknown command is.
    EXPECT_EQ(client.command(account(u"Errors", 10, u"wrong"), "FOO"), "ERR01");  // the account comes first
    EXPECT_EQ(client.command(me, "FOO"), "ERR04");
    EXPECT_EQ(client.command(me, ""), "ERR04");
    EXPECT_EQ(client.end(me), "ERR03");  // nothing uploaded
    // One byte over the configured max_package_bytes of 30000000.
    EXPECT_EQ(client.init(account(u"Big", 30000001)), "ERR02");  // above max_package_bytes

    ASSERT_EQ(client.init(me), "OK");
    client.put(me, package.substr(0, 100));
    EXPECT_EQ(client.end(me), "ERR03");  // END before the package is complete
    // Without the package's hash, a resume sends what is held again and goes
    // on only with the same bytes; others drop what was held.
    std::string other = package;
    // Flips one bit of byte 60, inside the first 200 bytes sent below.
    other[60] ^= 1;
    EXPECT_EQ(client.init(me), "OK");
    // The resent bytes differ from what is held, so the upload is refused and what was held is
    // dropped.
    EXPECT_EQ(client.put(me, other.substr(0, 200)), "ERR03");
    EXPECT_EQ(client.init(me), "OK");
    EXPECT_EQ(client.put(me, package.substr(0, 100)), "OK");
    EXPECT_EQ(client.init(me), "OK");
    // The whole package after holding 100 bytes: the first 100 match and are compared, the rest is
    // appended.
    EXPECT_EQ(client.put(me, package), "OK");
    EXPECT_EQ(client.end(me), "OK");
    EXPECT_EQ(client.end(me), "ERR03");  // the upload is gone once published
    EXPECT_EQ(client.init(me), "OK");    // and the same name and size upload again

    // At most three galleries per account; replacing one is always allowed.
    EXPECT_EQ(client.publish(account(u"Second", static_cast<int64_t>(package.size())), package), "OK");
    EXPECT_EQ(client.publish(account(u"Third", static_cast<int64_t>(package.size())), package), "OK");
    const std::string fourth = packageOf('d', 10);
    EXPECT_EQ(client.publish(account(u"Fourth", static_cast<int64_t>(fourth.size())), fourth), "ERR02");
    // "Third" already exists, so replacing it is allowed although the limit is reached; its
    // picture becomes ten 'd' bytes.
    EXPECT_EQ(client.publish(account(u"Third", static_cast<int64_t>(fourth.size())), fourth), "OK");
    EXPECT_EQ(readFile(publicFolder() / "me" / "third" / "p" / "00.jpg"), std::string(10, 'd'));
    EXPECT_FALSE(fs::exists(publicFolder() / "me" / "fourth"));
}

TEST_F(GalleryServerTest, HostilePackagesAreRefusedWhole) {
    ASSERT_TRUE(server.start()) << server.log();
    UploadClient client(server);
    const std::string good = server_test::fileRecord("index.html", "<html>");
    const struct {
        const char* what;
        std::string package;
    } cases[] = {
        {"parent folder", good + server_test::fileRecord("..\\evil", "x")},
        {"root path", good + server_test::fileRecord("/etc/x", "x")},
        {"drive", good + server_test::fileRecord("C:\\x", "x")},
        {"NUL", good + server_test::fileRecord(std::string("a\0b", 3), "x")},
        {"size past the end", good + server_test::uint32le(1) + "x" + server_test::uint32le(5000) + "xyz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto me = account(core::utf8ToUtf16(c.what), static_cast<int64_t>(c.package.size()));
        EXPECT_EQ(client.publish(me, c.package), "ERR03");
        // INIT answering a plain OK, with no offset, means nothing of the refused package was
        // kept.
        EXPECT_EQ(client.init(me), "OK");  // the refused package is gone; a retry starts afresh
    }
    EXPECT_FALSE(fs::exists(publicFolder() / "me"));
    // Neither a file named evil nor one named x may appear anywhere under the server's root, which
    // catches writes outside the gallery folder.
    for (const auto& entry : fs::recursive_directory_iterator(server.root())) {
        EXPECT_NE(entry.path().filename(), "evil");
        EXPECT_NE(entry.path().filename(), "x") << entry.path();
    }
    EXPECT_FALSE(fs::exists("/etc/x"));
}

TEST_F(GalleryServerTest, VisitorsSeeTheOldOrTheNewGalleryNeverAMix) {
    ASSERT_TRUE(server.start()) << server.log();
    UploadClient publisher(server);
    // Version k holds files whose bytes all are one letter and whose sizes differ per version.
    auto version = [](int k) { return packageOf(static_cast<char>('a' + k), 200000 + static_cast<size_t>(k) * 1000); };
    ASSERT_EQ(publisher.publish(account(u"Swap", static_cast<int64_t>(version(0).size())), version(0)), "OK");

    std::atomic<bool> done{false};
    std::atomic<int> fetches{0};
    std::string mixed;
    // Fetches the picture and the page over and over until done; the first answer that is not 200,
    // is empty or holds more than one kind of byte is recorded in mixed and ends the thread.
    std::thread visitor([&] {
        UploadClient reader(server);
        while (!done) {
            for (const char* path : {"/me/swap/p/00.jpg", "/me/swap/index.html"}) {
                const auto got = reader.fetch(path);
                if (!got || got->status != 200 || got->body.empty() ||
                    got->body.find_first_not_of(got->body[0]) != std::string::npos) {
                    mixed = std::string(path) + " status " + (got ? std::to_string(got->status) : "none");
                    return;
                }
                ++fetches;
            }
        }
    });
    // Publishing stops early once the visitor has seen a mix.
    for (int k = 1; k <= 6 && mixed.empty(); ++k) {
        const std::string package = version(k);
        EXPECT_EQ(publisher.publish(account(u"Swap", static_cast<int64_t>(package.size())), package), "OK");
    }
    done = true;
    // Joining before mixed is read makes the thread's write visible here.
    visitor.join();
    EXPECT_EQ(mixed, "");
    // At least one fetch must have succeeded, or the check against mixing proves nothing.
    EXPECT_GT(fetches.load(), 0);
    EXPECT_EQ(readFile(publicFolder() / "me" / "swap" / "p" / "00.jpg"), std::string(206000, 'g'));
    // After the swaps the staging folder is either absent or empty.
    EXPECT_FALSE(fs::exists(server.dataFolder() / "staging") && !fs::is_empty(server.dataFolder() / "staging"));
}

TEST_F(GalleryServerTest, AccountCommandsKeepNoPasswordAndTheServerFollowsThem) {
    ASSERT_TRUE(server.start()) << server.log();
    const std::string accounts = readFile(server.dataFolder() / "accounts");
    EXPECT_EQ(accounts.find("s3cret"), std::string::npos);
    // The account line holds the e-mail, the name and an argon2id hash, never the password itself.
    EXPECT_NE(accounts.find("me@example.org\tme\t$argon2id$"), std::string::npos);
    // Others may not read the accounts file.
    EXPECT_EQ(fs::status(server.dataFolder() / "accounts").permissions() & fs::perms::others_read, fs::perms::none);

    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string password;
        int exitCode;
    } cases[] = {
        {"not an e-mail", {"no-at-sign"}, "pw", 1},
        {"empty password", {"new@example.org"}, "", 1},
        {"name taken", {"other@example.org", "--name", "me"}, "pw", 1},
        {"bad name", {"other@example.org", "--name", "Bad Name"}, "pw", 1},
        {"missing name", {"other@example.org", "--name"}, "pw", 2},
        {"Windows-1252 password", {"Caf\xC3\xA9@example.org"}, "p\xC3\xA4sswort", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = server.addUser(c.args[0], c.password,
                                           std::vector<std::string>(c.args.begin() + 1, c.args.end()));
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    }
    const auto listed = server.command({"list-users"});
    // E-mails are listed in lowercase; the account added without --name shows the name caf.
    EXPECT_EQ(listed.out, "me@example.org\tme\ncaf\xC3\xA9@example.org\tcaf\n");

    // The running server takes the new account, with the password as the client encodes it.
    UploadClient client(server);
    // Differently cased e-mail, with the password as UTF-16; INIT must match the account added
    // through the command.
    core::UploadAccount cafe{u"Caf\u00E9@Example.ORG", u"p\u00E4sswort", u"G", {}, 0, 10, {}};
    EXPECT_EQ(client.init(cafe), "OK");
    // Adding an existing e-mail again changes its password; the running server takes the change
    // without a restart.
    ASSERT_EQ(server.addUser("caf\xC3\xA9@example.org", "changed").exitCode, 0);
    EXPECT_EQ(client.init(cafe), "ERR01");
    cafe.password = u"changed";
    EXPECT_EQ(client.init(cafe), "OK");
    EXPECT_EQ(server.command({"remove-user", "caf\xC3\xA9@example.org"}).exitCode, 0);
    EXPECT_EQ(client.init(cafe), "ERR01");
    // Removing an account that is already gone fails with exit code 1.
    EXPECT_EQ(server.command({"remove-user", "caf\xC3\xA9@example.org"}).exitCode, 1);
    EXPECT_EQ(server.log().find("changed"), std::string::npos);
}

}  // namespace
