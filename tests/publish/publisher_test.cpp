/*
 * Tests the publishing job end to end against local servers. SetUp writes settings and a small
 * gallery, and publish() runs one Publisher; each test then checks the exact requests the server
 * recorded and what the RecordingSink was told. FakeGalleryServer scripts the plain INIT, PUT, END
 * exchange, while RawHttpServer handlers script busy replies and the contents exchange. The
 * reference package is built in SetUp by the same walk the job uses, so byte comparisons with
 * m_package hold only for tests that leave the gallery as SetUp made it. UploadProtocol checks the
 * encoders and reply readers directly.
 */
#include "app/app_context.h"
#include "app/text.h"
#include "app/text_table.h"
#include "fake_gallery_server.h"
#include "raw_http_server.h"
#include "publish/package_file.h"
#include "publish/publisher.h"
#include "publish/upload_protocol.h"
#include "support/recording_sink.h"
#include "settings/settings.h"
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using publish_test::FakeGalleryServer;
using publish_test::RecordedRequest;
using testing_support::RecordingSink;
using testing_support::TempDir;
using testing_support::readFile;
using testing_support::writeFile;

using Commands = std::vector<std::string>;

// Each test gets a fresh temporary root holding a program folder and a gallery at out/ToWeb, with
// an index page and one 6000-byte picture.
class PublisherTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        // The status and message texts compared below come from this table, so it must be loaded
        // before any lookupText call.
        core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
        fs::create_directories(m_programFolder);
        fs::create_directories(m_gallery / "p");
        writeFile(m_gallery / "index.html", "<html>gallery</html>");
        std::string picture(6000, '\0');
        // The bytes cycle through 0 to 252, so the picture holds zero bytes and other non-text
        // values; its size, 6000, is the one the contents test's WANT line names.
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<char>(i % 253);
        writeFile(m_gallery / "p" / "1.jpg", picture);
        // The package the job will make: the same walk over the same folder.
        core::writePackage(m_gallery, m_root / "expected.pkg");
        // Every upload is compared byte for byte with this reference copy.
        m_package = readFile(m_root / "expected.pkg");

        settings.userEmail = u"me@example.org";
        // The non-ASCII letter checks the Windows-1252 encoding in the X-AuthPassword line.
        settings.password = u"p\u00E4";
        // Shows up as "X-Private: 1" in the END request.
        settings.privateGallery = 1;
    }

    // Runs one publishing job against `server` and returns what it reported.
    void publish(const std::string& url, RecordingSink& sink, const core::StopFlag& stop,
                 std::chrono::milliseconds endDelay = std::chrono::milliseconds(0)) {
        // The job learns the URL only from the saved settings, so each call saves them into the
        // program folder before it starts.
        settings.publishCgi = core::utf8ToUtf16(url);
        ASSERT_TRUE(core::saveSettings(m_programFolder, settings));
        // When a test sets readNames, it controls the names given to each request; otherwise every
        // request gets the name "Ab€" and the current `alias`.
        const core::GalleryNamesReader names = readNames ? readNames : core::fixedNames(u"Ab\u20AC", alias);
        // The appended "" gives the gallery path a trailing separator; endDelay is the pause
        // FullExchange measures between PUT and END.
        core::PublishRequest request{m_programFolder, m_gallery / "", names, endDelay, {}};
        core::Publisher publisher(std::move(request), sink, stop);
        publisher.run();
        EXPECT_EQ(sink.outcomes(), 1) << "exactly one of uploadDone and uploadFailed per job";
    }

    // The package size as decimal text, the form it takes in the X-FileSize and Content-Length
    // headers.
    std::string packageSize() const { return std::to_string(m_package.size()); }

    TempDir m_root;
    fs::path m_programFolder = m_root / "program";
    fs::path m_gallery = m_root / "out" / "ToWeb";
    std::string m_package;
    core::Settings settings;
    std::u16string alias = u"trip";
    core::GalleryNamesReader readNames;  // empty: the fixed name and `alias`
    core::StopFlag noStop{false};
};

// The account lines as the server decodes them: e-mail and password in
// Windows-1252 hex, the name in UTF-16LE hex ("Ab€" = 41 00 62 00 AC 20).
std::string sha256Hex(const std::string& bytes) {
    // Gives the lower-case hex of the SHA-256 digest, high nibble first, so 32 digest bytes become
    // 64 characters, the length X-PackageSha256 and the CONTENTS offers carry.
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    std::string hex;
    for (unsigned char byte : digest) {
        static constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

// Every request head repeats these three lines; when the e-mail and password are cleared they
// become "X-AuthEmail:" with no value and "X-AuthPassword: P".
const std::string kAccountLines =
    "X-AuthEmail: 6D65406578616D706C652E6F7267\r\n"
    "X-AuthPassword: P70E4\r\n"
    "X-GalleryName: G41006200AC20\r\n";

TEST_F(PublisherTest, FullExchangeSendsExactRequestsInOrder) {
    // Runs twice, because END carries an X-GalleryAlias line only when the alias is non-empty.
    for (const std::u16string& aliasText : {std::u16string(u"trip"), std::u16string()}) {
        SCOPED_TRACE(aliasText.empty() ? "no alias" : "with alias");
        alias = aliasText;
        FakeGalleryServer server;
        RecordingSink sink;
        publish(server.url(), sink, noStop, std::chrono::milliseconds(1000));

        EXPECT_EQ(sink.doneCount, 1);
        const auto requests = server.requests();
        // The default fake server answers OK to everything, so there are exactly INIT, PUT and
        // END.
        ASSERT_EQ(requests.size(), 3u);
        const std::string common = "Host: 127.0.0.1:" + std::to_string(server.port()) +
                                   "\r\nUser-Agent: Corvanta Client\r\nAccept: */*\r\n" + kAccountLines;
        // The package's SHA-256 follows the lines older servers read, in each request.
        const std::string hashLine = "X-PackageSha256: " + sha256Hex(m_package) + "\r\n";
        // The heads are compared whole, so the order of the header lines and the blank line at the
        // end are part of what is checked.
        EXPECT_EQ(requests[0].head, "GET /cgi-bin/gallery HTTP/1.1\r\n" + common + "X-FileSize: " + packageSize() +
                                        "\r\nX-Command: INIT\r\n" + hashLine + "\r\n");
        EXPECT_EQ(requests[1].head, "PUT /cgi-bin/gallery HTTP/1.1\r\n" + common + "X-Command: PUT\r\n" + hashLine +
                                        "Content-Length: " + packageSize() + "\r\n\r\n");
        EXPECT_TRUE(requests[1].body == m_package);
        const std::string aliasLine = aliasText.empty() ? "" : "X-GalleryAlias: trip\r\n";
        EXPECT_EQ(requests[2].head, "GET /cgi-bin/gallery HTTP/1.1\r\n" + common + aliasLine +
                                        "X-Private: 1\r\nX-FileSize: " + packageSize() + "\r\nX-Command: END\r\n" + hashLine +
                                        "\r\n");
        // END arrives at least the 1000 ms end delay after the PUT was received.
        EXPECT_GE(requests[2].received - requests[1].received, std::chrono::milliseconds(1000));

        // A successful plain upload shows exactly two status texts and no messages, and its
        // progress ends at 100.
        EXPECT_EQ(sink.statusTexts, (std::vector<std::u16string>{core::lookupText(u"ArchivingImages"),
                                                                core::lookupText(u"UploadingImages")}));
        EXPECT_TRUE(sink.messages.empty());
        ASSERT_FALSE(sink.progressValues.empty());
        EXPECT_EQ(sink.progressValues.back(), 100);
        EXPECT_TRUE(readFile(core::packagePathFor(m_gallery)) == m_package) << "the package stays in place";
    }
}

TEST_F(PublisherTest, ServerRepliesDecideTheOutcome) {
    const size_t resumeAt = 1234;
    const struct {
        const char* name;
        std::string initReply;
        std::string endReply;
        size_t held;  // package bytes the server holds before the job
        Commands commands;
        bool published;
        int code;
    } cases[] = {
        {"already complete", "DONE", "OK", 0, {"INIT"}, true, 0},
        {"whole upload", "OK", "OK", 0, {"INIT", "PUT", "END"}, true, 0},
        {"resume", "OK" + std::to_string(resumeAt), "OK", resumeAt, {"INIT", "PUT", "END"}, true, 0},
        {"server holds everything", "OK" + std::to_string(m_package.size()), "OK", m_package.size(),
         {"INIT", "PUT", "END"}, true, 0},
        // Only the hash the request sent makes an offer: anything else is an older server's text.
        {"an offer naming another hash", "OK\r\nCONTENTS " + std::string(64, 'a'), "OK", 0, {"INIT", "PUT", "END"}, true, 0},
        {"INIT refused", "ERR01", "OK", 0, {"INIT"}, false, 1},
        {"INIT lower case", "ok", "OK", 0, {"INIT"}, false, 0},
        {"INIT Error", "Error", "OK", 0, {"INIT"}, false, 0},
        {"INIT empty", "", "OK", 0, {"INIT"}, false, 0},
        {"END with line break", "OK", "OK\n", 0, {"INIT", "PUT", "END"}, false, 0},
        {"END with the address", "OK", "OK\r\nhttps://example.org/me/trip/", 0, {"INIT", "PUT", "END"}, true, 0},
        {"END with a line that is no address", "OK", "OK\r\nsee you", 0, {"INIT", "PUT", "END"}, false, 0},
        {"END refused", "OK", "ERR07", 0, {"INIT", "PUT", "END"}, false, 7},
        {"END empty", "OK", "", 0, {"INIT", "PUT", "END"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server starts out holding the first `held` package bytes, so "OK1234" asks the job
        // to resume from byte 1234.
        FakeGalleryServer server(c.initReply, c.endReply, m_package.substr(0, c.held));
        RecordingSink sink;
        publish(server.url(), sink, noStop);
        EXPECT_EQ(server.commands(), c.commands);
        EXPECT_EQ(sink.doneCount, c.published ? 1 : 0);
        EXPECT_EQ(sink.failures, c.published ? std::vector<int>{} : std::vector<int>{c.code});
        // A gallery address is expected only from a published full exchange whose END reply runs
        // past "OK". Of these cases only "END with the address" qualifies, since "already
        // complete" stops after INIT and the other END replies are just "OK".
        const bool withAddress = c.published && c.endReply.size() > 2 && c.commands.size() == 3;
        EXPECT_EQ(sink.galleryAddresses,
                  withAddress ? std::vector<std::u16string>{u"https://example.org/me/trip/"} : std::vector<std::u16string>{});
        if (c.commands.size() == 3) {
            // The PUT carries only what the server lacks: for the resume case that is the package
            // size minus 1234, and 0 when the server holds everything, even though the PUT is
            // still sent.
            EXPECT_EQ(server.requests()[1].header("Content-Length"), std::to_string(m_package.size() - c.held));
            EXPECT_TRUE(server.stored() == m_package) << "the server's copy must end byte-identical";
        }
    }
}

// A server whose password checks are all taken answers BUSY: the job says so
// and asks again after a pause, INIT and END alike.
TEST_F(PublisherTest, BusyServersAreAskedAgainAfterAPause) {
    // exchange(true) returns false only on its first call, so just the first INIT and the first
    // END get the BUSY reply.
    std::atomic<bool> initWasBusy{false};
    std::atomic<bool> endWasBusy{false};
    publish_test::RawHttpServer server([&](const RecordedRequest& request, int) {
        const std::string command = request.header("X-Command");
        std::atomic<bool>* busyOnce = command == "INIT" ? &initWasBusy : command == "END" ? &endWasBusy : nullptr;
        // A 503 reply with the body BUSY and a Retry-After: 5 line; every later request gets a
        // plain OK.
        if (busyOnce && !busyOnce->exchange(true)) return publish_test::ServerReply{503, "BUSY", {"Retry-After: 5"}, false, {}, {}};
        return publish_test::ServerReply::text("OK");
    });
    RecordingSink sink;
    publish(server.url("/cgi-bin/gallery"), sink, noStop);
    EXPECT_EQ(sink.doneCount, 1);
    Commands commands;
    for (const auto& request : server.requests()) commands.push_back(request.header("X-Command"));
    // Each busy command is sent once more after its pause, while PUT is sent only once.
    EXPECT_EQ(commands, (Commands{"INIT", "INIT", "PUT", "END", "END"}));
    const std::u16string busy = core::lookupText(u"ServerBusyRetry");
    // The busy text has a number at %1, so only the part before %1 is compared; there is one
    // notice for each of the two busy replies.
    EXPECT_EQ(std::count_if(sink.statusTexts.begin(), sink.statusTexts.end(),
                            [&](const std::u16string& text) { return text.starts_with(busy.substr(0, busy.find(u"%1"))); }),
              2);
    const auto requests = server.requests();
    // The repeated INIT comes at least two seconds after the refused one.
    EXPECT_GE(requests[1].received - requests[0].received, std::chrono::seconds(2));
}

TEST_F(PublisherTest, StopDuringUploadGives911AndNoEnd) {
    // A 3 MiB movie makes the PUT body long enough that a stop raised at the first progress report
    // lands in the middle of the upload.
    std::string movie(3 * 1024 * 1024, 'm');
    writeFile(m_gallery / "movie.flv", movie);
    FakeGalleryServer server;
    RecordingSink sink;
    core::StopFlag stop{false};
    sink.onProgress = [&stop](int) { stop = true; };
    publish(server.url(), sink, stop);

    EXPECT_EQ(sink.failures, std::vector<int>{core::kUploadErrorUserAbort});
    // The server's record of the PUT can lag behind the job's return, so the test waits up to 200
    // × 10 ms for a second request.
    for (int wait = 0; wait < 200 && server.requests().size() < 2; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(server.commands(), (Commands{"INIT", "PUT"}));
    // The PUT body was cut short and no END followed.
    EXPECT_FALSE(server.requests().at(1).bodyComplete);
}

TEST_F(PublisherTest, FailuresBeforeOrWithoutAServer) {
    struct Case {
        const char* name;
        bool emptyGallery;
        bool serverUp;
        bool stopAtStart;
        int code;
        Commands commands;
    };
    const Case cases[] = {
        {"no server listening", false, false, false, 0, {}},
        {"stop asked before the job", false, true, true, 911, {}},
        {"empty gallery", true, true, false, 0, {}},  // last: it empties the gallery
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.emptyGallery) {
            fs::remove_all(m_gallery);
            fs::create_directories(m_gallery);
        }
        FakeGalleryServer server;
        const std::string url = c.serverUp ? server.url()
                                           : "http://127.0.0.1:" + std::to_string(publish_test::closedPort()) + "/x";
        RecordingSink sink;
        core::StopFlag stop{c.stopAtStart};
        publish(url, sink, stop);
        EXPECT_EQ(sink.failures, std::vector<int>{c.code});
        EXPECT_EQ(server.commands(), c.commands);
    }
}

// When no e-mail is set, the job shows a warning and still uploads, sending empty account values.
TEST_F(PublisherTest, MissingEmailIsWarnedAboutAndTheUploadGoesOn) {
    settings.userEmail.clear();
    settings.password.clear();
    FakeGalleryServer server;
    RecordingSink sink;
    publish(server.url(), sink, noStop);
    EXPECT_EQ(sink.messages, std::vector<std::u16string>{core::lookupText(u"EmailNotRegister")});
    EXPECT_EQ(sink.doneCount, 1);
    const std::string head = server.requests().at(0).head;
    EXPECT_NE(head.find("\r\nX-AuthEmail:\r\nX-AuthPassword: P\r\nX-GalleryName: G41006200AC20\r\n"), std::string::npos)
        << head;
}

TEST_F(PublisherTest, NamesAreReadAsTheyStandWhenEachRequestIsBuilt) {
    // The window's alias stays editable during an upload: each request carries
    // the names of the moment it is built, END the alias standing then.
    std::atomic<int> reads{0};
    // The callback is called once for each request as it is built, so INIT sees read 1, PUT sees
    // read 2 and END sees read 3.
    readNames = [&reads] {
        const int read = ++reads;
        return core::GalleryNames{read == 1 ? u"A" : u"B", u"alias" + core::utf8ToUtf16(std::to_string(read))};
    };
    FakeGalleryServer server;
    RecordingSink sink;
    publish(server.url(), sink, noStop);
    ASSERT_EQ(sink.doneCount, 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // "A" as UTF-16LE hex is 4100, after the G prefix the account lines use.
    EXPECT_EQ(requests[0].header("X-GalleryName"), "G4100");
    EXPECT_EQ(requests[1].header("X-GalleryName"), "G4200");
    EXPECT_EQ(requests[2].header("X-GalleryAlias"), "alias3");
    EXPECT_EQ(reads.load(), 3);
}

TEST_F(PublisherTest, GalleryOf2GiBIsRefusedBeforePacking) {
    // Sparse files: 2 GiB of gallery without 2 GiB of disk.
    const fs::path movie = m_gallery / "w" / "00.mov";
    fs::create_directories(movie.parent_path());
    writeFile(movie, "");
    // Each file alone stays under 2^31 = 2,147,483,648 bytes, but together 2,000,000,000 +
    // 200,000,000 = 2,200,000,000 bytes pass it, so only the gallery's total is refused.
    fs::resize_file(movie, 2'000'000'000);
    writeFile(m_gallery / "w" / "01.mov", "");
    fs::resize_file(m_gallery / "w" / "01.mov", 200'000'000);
    FakeGalleryServer server;
    RecordingSink sink;
    publish(server.url(), sink, noStop);
    // Its own reason only, not the general advice to check the connection.
    EXPECT_EQ(sink.failures, std::vector<int>{core::kUploadErrorTooLarge});
    EXPECT_EQ(core::uploadOutcomeKey(false, core::kUploadErrorTooLarge), u"GalleryTooLarge");
    EXPECT_TRUE(sink.messages.empty());
    EXPECT_TRUE(server.commands().empty());
    // The job refuses the gallery before it writes any package.
    EXPECT_FALSE(fs::exists(core::packagePathFor(m_gallery)));
}

// Runs `check` in a child process as a user without the powers of root, who
// owns everything below `root`; gives what it returned.
bool runAsOrdinaryUser(const fs::path& root, const std::function<bool()>& check) {
    // The child gives the whole tree under `root` to kNobody and drops its group before its user,
    // because once setuid has run the group can no longer be changed. It exits with 2 when this
    // setup fails and with 1 when the check fails. Without root the check runs as the current
    // user. _exit ends the child without running the test framework's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::lchown(root.c_str(), kNobody, kNobody) != 0) _exit(2);
            for (const auto& entry : fs::recursive_directory_iterator(root)) {
                if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) _exit(2);
            }
            if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(2);
        }
        _exit(check() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(PublisherTest, OlderPackageThatCannotBeRemovedIsNotAppendedTo) {
    const fs::path package = core::packagePathFor(m_gallery);
    writeFile(package, "an older package");
    // Taking away write permission on "out" stops the older package there from being removed or
    // replaced.
    fs::permissions(m_root / "out", fs::perms::owner_read | fs::perms::owner_exec);
    settings.publishCgi = u"http://127.0.0.1:" + core::utf8ToUtf16(std::to_string(publish_test::closedPort())) + u"/x";
    ASSERT_TRUE(core::saveSettings(m_programFolder, settings));

    EXPECT_TRUE(runAsOrdinaryUser(m_root.path(), [&] {
        RecordingSink sink;
        // The request is passed directly, but the URL still comes from the saved settings, which
        // point at a closed port.
        core::Publisher publisher({m_programFolder, m_gallery / "", core::fixedNames(u"Ab", u""), {}, {}}, sink,
                                  noStop);
        publisher.run();
        // Old and new records together would be uploaded as one package.
        return sink.failures == std::vector<int>{0} && readFile(package) == "an older package" &&
               sink.progressValues.empty();
    }));
    // The write permission is restored so the temporary root can be deleted.
    fs::permissions(m_root / "out", fs::perms::owner_all);
}

TEST(UploadProtocol, EncodingsAndReplyReading) {
    // hexEncode writes two upper-case digits per byte.
    EXPECT_EQ(core::hexEncode("abc"), "616263");
    EXPECT_EQ(core::hexEncode(std::string("\x00\xFF\x0A", 3)), "00FF0A");
    // parseReplyNumber reads an optional minus sign and the digits that lead the text; with no
    // leading digit the result is 0, as for "x1" and "-".
    for (const auto& [text, number] : {std::pair{"1234", 1234}, {"-5x", -5}, {"", 0}, {"x1", 0}, {"05", 5}, {"-", 0}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(core::parseReplyNumber(text), number);
    }
    // The reply text ends at the first NUL byte.
    EXPECT_EQ(core::replyText(std::string("OK\0junk", 7)), "OK");
    EXPECT_EQ(core::uploadOutcomeKey(true, 0), u"GalleryUploaded");
    // Codes with no text of their own, here 0 and 8, fall back to the general upload error key.
    for (const auto& [code, key] : {std::pair{0, u"GalleryUploadError"}, {1, u"ERR_ACCESS_DENY"}, {7, u"ERR_CANT_CREATE_INDEX"},
                                    {8, u"GalleryUploadError"}, {911, u"ERR_USER_ABORT"}}) {
        EXPECT_EQ(core::uploadOutcomeKey(false, code), key);
    }
}

}  // namespace

// A server that offers the contents exchange, scripted: INIT echoes the hash
// it got, WANT and END answer as told, PUT bodies are kept per package form.
class ContentsServer {
public:
    // The WANT reply is fixed; the END replies are used up in order, and once they run out END
    // gets "OK".
    ContentsServer(std::string wantReply, std::vector<std::string> endReplies)
        : m_wantReply(std::move(wantReply)), m_endReplies(std::move(endReplies)) {}
    std::string url() const { return m_server.url("/upload"); }
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    Commands commands() const {
        Commands names;
        for (const auto& request : m_server.requests()) {
            // A request carrying X-PackageForm is listed with "+contents", so the contents attempt
            // and the whole-package fallback can be told apart.
            names.push_back(request.header("X-Command") + (request.header("X-PackageForm").empty() ? "" : "+contents"));
        }
        return names;
    }

private:
    publish_test::ServerReply handle(const RecordedRequest& request) {
        const std::string command = request.header("X-Command");
        // INIT always offers the contents exchange, echoing the request's own hash, which is the
        // one kind of offer the job accepts.
        if (command == "INIT") return publish_test::ServerReply::text("OK\r\nCONTENTS " + request.header("X-PackageSha256"));
        if (command == "WANT") return publish_test::ServerReply::text(m_wantReply);
        if (command == "END") {
            std::lock_guard lock(m_mutex);
            const std::string answer = m_endReplies.empty() ? "OK" : m_endReplies.front();
            if (!m_endReplies.empty()) m_endReplies.erase(m_endReplies.begin());
            return publish_test::ServerReply::text(answer);
        }
        return publish_test::ServerReply::text("OK");
    }

    const std::string m_wantReply;
    std::mutex m_mutex;
    std::vector<std::string> m_endReplies;
    // m_server is declared last, so it is built after the members its handler uses and destroyed
    // first, joining its thread before they go.
    publish_test::RawHttpServer m_server{[this](const RecordedRequest& request, int) { return handle(request); }};
};

TEST_F(PublisherTest, AServerThatOffersContentsGetsOnlyWhatItLacksAndAnyDoubtSendsTheWholePackage) {
    const std::string pictureHash = sha256Hex(readFile(m_gallery / "p" / "1.jpg"));
    const std::string wantPicture = "WANT 1\r\n" + pictureHash + " 6000\r\n";
    const struct {
        const char* name;
        std::string wantReply;
        std::vector<std::string> endReplies;
        Commands commands;
        int code;  // -1: published
    } cases[] = {
        {"only the picture goes", wantPicture, {"OK"}, {"INIT", "WANT", "INIT+contents", "PUT+contents", "END+contents"}, -1},
        {"nothing lacking", "WANT 0\r\n", {"OK"}, {"INIT", "WANT", "INIT+contents", "PUT+contents", "END+contents"}, -1},
        {"an unreadable answer", "WANT 2\r\n" + pictureHash + " 6000\r\n", {"OK"}, {"INIT", "WANT", "INIT", "PUT", "END"}, -1},
        {"an answer naming what the gallery lacks", "WANT 1\r\n" + std::string(64, 'a') + " 5\r\n", {"OK"},
         {"INIT", "WANT", "INIT", "PUT", "END"}, -1},
        {"contents refused", wantPicture, {"ERR03", "OK"},
         {"INIT", "WANT", "INIT+contents", "PUT+contents", "END+contents", "INIT", "PUT", "END"}, -1},
        {"refused whatever is sent", wantPicture, {"ERR02"}, {"INIT", "WANT", "INIT+contents", "PUT+contents", "END+contents"}, 2},
        {"the whole package refused too", wantPicture, {"ERR03", "ERR03"},
         {"INIT", "WANT", "INIT+contents", "PUT+contents", "END+contents", "INIT", "PUT", "END"}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ContentsServer server(c.wantReply, c.endReplies);
        RecordingSink sink;
        const auto started = std::chrono::steady_clock::now();
        // The 300 ms end delay is passed so the test can check that only the whole-package END
        // waits for it.
        publish(server.url(), sink, noStop, std::chrono::milliseconds(300));
        EXPECT_EQ(server.commands(), c.commands);
        EXPECT_EQ(sink.failures, c.code < 0 ? std::vector<int>{} : std::vector<int>{c.code});
        const auto requests = server.requests();
        for (const RecordedRequest& request : requests) {
            if (request.header("X-Command") == "WANT") {
                // The WANT body opens with a 19-character manifest header line.
                EXPECT_EQ(request.body.substr(0, 19), "PICTAVO-MANIFEST 1\n");
            }
            if (request.header("X-Command") != "PUT") continue;
            if (request.header("X-PackageForm").empty()) {
                EXPECT_TRUE(request.body == m_package) << "the whole package, as the hash announced it";
            } else {
                // After the 4-byte name length, the first record's name starts with ":manifest".
                EXPECT_EQ(request.body.substr(4, 9), ":manifest");
                EXPECT_EQ(request.body.size() > 6000, c.wantReply == wantPicture) << "the picture goes only when wanted";
            }
        }
        // How much really goes is told before it goes.
        if (c.wantReply == wantPicture && c.code < 0) {
            ASSERT_FALSE(sink.sendings.empty());
            // The first figure announced is the 6000 picture bytes that will go, out of the whole
            // package size.
            EXPECT_EQ(sink.sendings.front(), (std::pair<uint64_t, uint64_t>{6000, m_package.size()}));
        }
        if (c.commands.back() == "END+contents" && c.code < 0) {
            EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300))
                << "the contents upload ends without the pause";
        }
    }
}
