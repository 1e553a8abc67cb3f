/*
 * Exercises core::HttpClient against local servers. RawHttpServer records each request's raw head
 * and body and scripts a reply per connection, while the in-process TlsServer checks certificate
 * handling. Each test calls setUrl, then open, then get or putFile, and inspects the reply,
 * statusCode, lastError and what the server recorded. The cases cover exact request headers,
 * progress and stage reports to a RecordingSink, redirects, retries, stalls, URL checks, reply
 * caps and deadlines.
 */
#include "app/app_context.h"
#include "app/text_table.h"
#include "publish/http_client.h"
#include "raw_http_server.h"
#include "support/recording_sink.h"
#include "support/test_support.h"
#include "support/test_tls.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using publish_test::RawHttpServer;
using publish_test::RecordedRequest;
using testing_support::RecordingSink;
using publish_test::ServerReply;
using testing_support::TempDir;
using testing_support::tlsFiles;
using testing_support::TlsFiles;

class HttpClientTest : public ::testing::Test {
protected:
    // Runs before every test. The text table is loaded so that lookupText returns the stage texts
    // the client reports to its sink.
    void SetUp() override {
        // Requests go to 127.0.0.1 directly, whatever proxy the environment names.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
        core::appContext().textTable = core::loadTextTable(testing_support::programFolder() / "app.dat");
    }
};

// The Host header libcurl sends for the server's loopback address and port, used to build the
// exact expected request heads.
std::string hostLine(const RawHttpServer& server) {
    return "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
}

TEST_F(HttpClientTest, GetSendsExactHeadersAndReportsStages) {
    RawHttpServer server([](const RecordedRequest&, int) { return ServerReply::text(std::string("OK1234\0tail", 11)); });
    RecordingSink sink;
    core::HttpClient client(sink);
    // Headers are given as whole lines with their CRLF. The expected head below shows them after
    // the fixed User-Agent and Accept lines, in the order they were first added.
    client.addHeader("X-First: 1\r\n");
    client.addHeader("X-Second: two\r\n");
    client.addHeader("X-First: one\r\n");  // replaces the earlier line in its place
    client.addHeader("X-Empty: \r\n");
    client.setUrl(server.url("/cgi-bin/up?g=1"));
    ASSERT_TRUE(client.open());
    const std::string* reply = client.get(server.url("/cgi-bin/up?g=1"));

    ASSERT_NE(reply, nullptr);
    // The reply holds an embedded NUL, so comparing with an explicit length of 11 checks that the
    // body is kept by byte count and not cut at the first zero byte.
    EXPECT_EQ(*reply, std::string("OK1234\0tail", 11));
    EXPECT_EQ(client.replyLength(), 11);
    EXPECT_EQ(client.statusCode(), 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    // libcurl cannot send a header with nothing after "Name: "; "Name:" is the same header.
    EXPECT_EQ(requests[0].head, "GET /cgi-bin/up?g=1 HTTP/1.1\r\n" + hostLine(server) +
                                    "User-Agent: Corvanta Client\r\nAccept: */*\r\n"
                                    "X-First: one\r\nX-Second: two\r\nX-Empty:\r\n\r\n");
    // A get reports three stages to the sink, in this order: connecting, receiving and received.
    EXPECT_EQ(sink.transferStatuses, (std::vector<std::u16string>{core::lookupText(u"Connecting"), core::lookupText(u"Receiving"),
                                                          core::lookupText(u"Received")}));
    client.releaseReply();
    EXPECT_EQ(client.reply(), nullptr);
    EXPECT_EQ(client.replyLength(), 0);
}

TEST_F(HttpClientTest, ErrorPagesAndEmptyBodiesAreReplies) {
    RawHttpServer server([](const RecordedRequest& request, int) {
        // A 404 with a body still counts as a reply: the client hands back the page and the status
        // rather than failing.
        if (request.target() == "/missing") return ServerReply{404, "no such page", {}, false, {}, {}};
        return ServerReply::text("");
    });
    for (const auto& [target, status, body] : {std::tuple{"/missing", 404, "no such page"}, {"/empty", 200, ""}}) {
        SCOPED_TRACE(target);
        core::HttpClient client;
        client.setUrl(server.url(target));
        ASSERT_TRUE(client.open());
        const std::string* reply = client.get(server.url(target));
        ASSERT_NE(reply, nullptr);
        EXPECT_EQ(*reply, body);
        // Reading one past the end checks that the reply buffer is NUL-terminated, even when the
        // body is empty.
        EXPECT_EQ(reply->c_str()[reply->size()], '\0');
        EXPECT_EQ(client.replyLength(), static_cast<int>(std::string_view(body).size()));
        EXPECT_EQ(client.statusCode(), status);
    }
}

TEST_F(HttpClientTest, FollowsOnly301WithTheSameHeaderLinesAndEndsLoops) {
    RawHttpServer server([](const RecordedRequest& request, int) {
        const std::string target = request.target();
        // Only this 301 is followed; its Location is relative to the same server.
        if (target == "/moved") return ServerReply{301, "moved page", {"Location: /final?x=2"}, false, {}, {}};
        if (target == "/found") return ServerReply{302, "found page", {"Location: /final"}, false, {}, {}};
        if (target == "/loop") return ServerReply{301, "", {"Location: /loop"}, false, {}, {}};
        return ServerReply::text("final page");
    });
    auto fetch = [&server](const std::string& target, core::HttpClient& client) {
        client.addHeader("X-Command: INIT\r\n");
        client.setUrl(server.url(target));
        EXPECT_TRUE(client.open());
        return client.get(server.url(target));
    };

    core::HttpClient moved;
    const std::string* reply = fetch("/moved", moved);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(*reply, "final page");
    EXPECT_EQ(moved.url(), server.url("/final?x=2"));
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto afterRequestLine = [](const std::string& head) { return head.substr(head.find("\r\n")); };
    EXPECT_EQ(requests[1].head.substr(0, requests[1].head.find("\r\n")), "GET /final?x=2 HTTP/1.1");
    // Everything after the request line, including Host and the X-Command header, is the same on
    // the followed request as on the first.
    EXPECT_EQ(afterRequestLine(requests[1].head), afterRequestLine(requests[0].head));

    core::HttpClient found;
    reply = fetch("/found", found);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(*reply, "found page");
    // A 302 is not followed: its own body and status are the reply, and only one request reaches
    // the server, making three in all.
    EXPECT_EQ(found.statusCode(), 302);
    EXPECT_EQ(server.requests().size(), 3u);

    core::HttpClient loop;
    EXPECT_EQ(fetch("/loop", loop), nullptr);
    EXPECT_EQ(loop.lastError(), CURLE_TOO_MANY_REDIRECTS);
    // The loop costs the first request plus kMaxRedirects follow-ups before the client gives up
    // with CURLE_TOO_MANY_REDIRECTS.
    EXPECT_EQ(server.requests().size(), 3u + 1 + core::HttpClient::kMaxRedirects);
}

TEST_F(HttpClientTest, FailedSendsAreRetriedUntilElevenAttemptsOrAStop) {
    struct Case {
        const char* name;
        int hangUps;         // connections closed without an answer before answering
        bool stopAfterFirst;  // the caller asks to stop after the first failure
        bool replied;
        size_t attempts;
    };
    // Attempts are the hang-ups plus the answering one, capped at eleven. Three refusals give 4
    // requests, ten give 11, and a server that never answers also stops at 11 with
    // CURLE_GOT_NOTHING. A stop set during the first refusal ends retrying after that one request.
    const Case cases[] = {
        {"three refusals, then an answer", 3, false, true, 4},
        {"ten refusals, then an answer", 10, false, true, 11},
        {"never answered", 1000, false, false, 11},
        {"stop after the first refusal", 1000, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::StopFlag stop{false};
        // The handler gets the zero-based index of the request, so the first hangUps requests are
        // dropped and the next one is answered.
        RawHttpServer server([&](const RecordedRequest&, int index) {
            if (index >= c.hangUps) return ServerReply::text("answer");
            if (c.stopAfterFirst) stop = true;
            return ServerReply::dropped();
        });
        core::HttpClient client;
        client.setStopFlag(&stop);
        client.setUrl(server.url("/x"));
        ASSERT_TRUE(client.open());
        const std::string* reply = client.get(server.url("/x"));
        EXPECT_EQ(reply != nullptr, c.replied);
        if (reply) {
            EXPECT_EQ(*reply, "answer");
        } else if (!c.stopAfterFirst) {
            EXPECT_EQ(client.lastError(), CURLE_GOT_NOTHING);
        }
        EXPECT_EQ(server.requests().size(), c.attempts);
    }
}

TEST_F(HttpClientTest, StalledServerFailsTheRequestWithoutRetrying) {
    RawHttpServer server([](const RecordedRequest&, int) {
        // The server waits 2000 ms and then drops the connection, so the one-second stall timeout
        // fires first. A timeout is not retried the way a hang-up is.
        ServerReply reply = ServerReply::dropped();
        reply.delay = std::chrono::milliseconds(2000);
        return reply;
    });
    core::HttpClient client;
    client.setStallTimeout(std::chrono::seconds(1));
    client.setUrl(server.url("/slow"));
    ASSERT_TRUE(client.open());
    EXPECT_EQ(client.get(server.url("/slow")), nullptr);
    EXPECT_EQ(client.lastError(), CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, UrlsAreCheckedAndSplit) {
    // open does not connect; it only checks the URL's form. Port 1 on loopback therefore passes
    // even though no server is started there.
    for (const auto& [url, opens] : {std::pair{"", false}, {"no url", false}, {"ftp://127.0.0.1/x", false},
                                     {"http://", false}, {"http://127.0.0.1:1/x", true}, {"https://h/x", true}}) {
        SCOPED_TRACE(url);
        core::HttpClient client;
        client.setUrl(url);
        EXPECT_EQ(client.open(), opens);
    }
    core::HttpClient client;
    // get with an empty URL fails before any transfer and sets the client's own code kMissingUrl
    // rather than a libcurl code.
    EXPECT_EQ(client.get(""), nullptr);
    EXPECT_EQ(client.lastError(), core::HttpClient::kMissingUrl);

    // splitUrl fills in the port from the scheme when none is given and keeps an explicit port
    // even when it is the other scheme's default. It turns an empty path into /, and marks other
    // schemes as nonsupported while still splitting them, with port 21 for ftp.
    const struct {
        const char* url;
        core::UrlParts parts;
    } cases[] = {
        {"http://gallery.test/cgi-bin/up.cgi?a=1", {"http", "gallery.test", "/cgi-bin/up.cgi?a=1", "80"}},
        {"https://gallery.test:8443", {"https", "gallery.test", "/", "8443"}},
        {"http://gallery.test:443/x", {"http", "gallery.test", "/x", "443"}},
        {"ftp://gallery.test/f", {"nonsupported", "gallery.test", "/f", "21"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parts = core::splitUrl(c.url);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->scheme, c.parts.scheme);
        EXPECT_EQ(parts->host, c.parts.host);
        EXPECT_EQ(parts->object, c.parts.object);
        EXPECT_EQ(parts->port, c.parts.port);
    }
    EXPECT_FALSE(core::splitUrl("not a url"));
}

// Bytes are i*7 mod 256, so a body sent from the wrong offset compares unequal unless the shift is
// a multiple of 256.
std::string patterned(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 % 256);
    return data;
}

TEST_F(HttpClientTest, PutFileStreamsFromTheOffsetWithProgress) {
    // Progress is whole percent of the bytes to send, truncated, one value per chunk. From offset
    // 1000 the 4000 bytes go in four 1000-byte pieces, giving 25, 50, 75 and 100. From offset 0
    // with 2048-byte pieces, 2048 and 4096 of 5000 give 40 and 81, then 100. An offset at or past
    // the end sends an empty body and reports no progress.
    const struct {
        const char* name;
        int64_t offset;
        int32_t chunk;
        std::vector<int> progress;
        size_t firstByte;
    } cases[] = {
        {"offset 1000, pieces of 1000", 1000, 1000, {25, 50, 75, 100}, 1000},
        {"offset at the end", 5000, 1000, {}, 5000},
        {"offset past the end", 9000, 1000, {}, 5000},
        {"negative offset counts as 0", -7, 2048, {40, 81, 100}, 0},
    };
    TempDir root;
    const std::string content = patterned(5000);
    testing_support::writeFile(root / "package", content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([](const RecordedRequest&, int) { return ServerReply::text("stored"); });
        RecordingSink sink;
        core::HttpClient client(sink);
        client.addHeader("X-Command: PUT\r\n");
        client.setStartOffset(c.offset);
        client.setChunkSize(c.chunk);
        client.setUrl(server.url("/up"));
        ASSERT_TRUE(client.open());
        EXPECT_TRUE(client.putFile(server.url("/up"), root / "package"));

        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        const std::string body = content.substr(c.firstByte);
        // Content-Length counts only the bytes from the offset onward, 4000 in the first case.
        EXPECT_EQ(requests[0].head, "PUT /up HTTP/1.1\r\n" + hostLine(server) +
                                        "User-Agent: Corvanta Client\r\nAccept: */*\r\nX-Command: PUT\r\n"
                                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        EXPECT_TRUE(requests[0].body == body);
        EXPECT_EQ(sink.progressValues, c.progress);
        // An upload reports progress only: the stage texts belong to get().
        EXPECT_TRUE(sink.transferStatuses.empty());
    }
}

TEST_F(HttpClientTest, PutFileWithoutFileOrServer) {
    TempDir root;
    testing_support::writeFile(root / "package", "data");
    {
        SCOPED_TRACE("missing file: nothing is sent");
        RawHttpServer server([](const RecordedRequest&, int) { return ServerReply::text(""); });
        RecordingSink sink;
        core::HttpClient client(sink);
        client.setUrl(server.url("/up"));
        ASSERT_TRUE(client.open());
        // A missing file is not a failure: putFile returns true without sending a request or
        // reporting progress.
        EXPECT_TRUE(client.putFile(server.url("/up"), root / "missing"));
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(sink.progressValues.empty());
    }
    {
        SCOPED_TRACE("no server: the request cannot start");
        RecordingSink sink;
        core::HttpClient client(sink);
        const std::string url = "http://127.0.0.1:" + std::to_string(publish_test::closedPort()) + "/up";
        client.setUrl(url);
        ASSERT_TRUE(client.open());
        // With nothing listening, the request fails to connect and the sink gets no call of any
        // kind, not even a progress value.
        EXPECT_FALSE(client.putFile(url, root / "package"));
        EXPECT_EQ(client.lastError(), CURLE_COULDNT_CONNECT);
        EXPECT_TRUE(sink.calls.empty());
    }
}

// An HTTPS server in this process, answering GET /hello and storing PUT /up.
class TlsServer {
public:
    // Binds to a free loopback port, serves on its own thread, and returns only once the server is
    // running, so requests can be sent at once. The destructor stops the server and joins that
    // thread.
    explicit TlsServer(const fs::path& cert, std::string plainUrl = {})
        : m_server(cert.c_str(), tlsFiles().key.c_str()) {
        // Answers with a 301 to whatever plain URL was given, used to test a downgrade from https
        // to http.
        m_server.Get("/downgrade", [plainUrl](const httplib::Request&, httplib::Response& response) {
            response.status = 301;
            response.set_header("Location", plainUrl);
        });
        m_server.Get("/hello", [this](const httplib::Request& request, httplib::Response& response) {
            // Keeps the X-Command header so the test can see that the request arrived with the
            // headers added to the client.
            m_command = request.get_header_value("X-Command");
            response.set_content("secure hello", "text/plain");
        });
        m_server.Put("/up", [this](const httplib::Request& request, httplib::Response& response) {
            m_stored = request.body;
            response.set_content("stored", "text/plain");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~TlsServer() {
        m_server.stop();
        m_thread.join();
    }
    std::string url(const std::string& target) const { return "https://127.0.0.1:" + std::to_string(m_port) + target; }
    std::string command() const { return m_command; }
    std::string stored() const { return m_stored; }

private:
    httplib::SSLServer m_server;
    int m_port = 0;
    std::thread m_thread;
    std::string m_command, m_stored;
};

TEST_F(HttpClientTest, TlsWorksOnlyWithATrustedCertificateForTheHost) {
    const TlsFiles& files = tlsFiles();
    ASSERT_FALSE(HasFatalFailure());
    // An empty caFile means the system trust store, where verification of the test certificate is
    // expected to fail. A certificate for another host name fails even with the right CA.
    const struct {
        const char* name;
        fs::path serverCert;
        fs::path caFile;  // empty: the system's trust store
        bool works;
        int error;
    } cases[] = {
        {"trusted CA, matching address", files.cert, files.ca, true, CURLE_OK},
        {"unknown CA", files.cert, {}, false, CURLE_PEER_FAILED_VERIFICATION},
        {"trusted CA, other host name", files.otherNameCert, files.ca, false, CURLE_PEER_FAILED_VERIFICATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TlsServer server(c.serverCert);
        core::HttpClient getter;
        getter.setCaFile(c.caFile);
        getter.addHeader("X-Command: INIT\r\n");
        getter.setUrl(server.url("/hello"));
        ASSERT_TRUE(getter.open());
        const std::string* reply = getter.get(server.url("/hello"));
        EXPECT_EQ(reply != nullptr, c.works);
        if (reply) {
            EXPECT_EQ(*reply, "secure hello");
            EXPECT_EQ(server.command(), "INIT");
        } else {
            EXPECT_EQ(getter.lastError(), c.error);
        }

        TempDir root;
        // An upload must pass the same certificate checks: it succeeds, and the server stores the
        // bytes, exactly when the get did.
        testing_support::writeFile(root / "package", patterned(70000));
        core::HttpClient putter;
        putter.setCaFile(c.caFile);
        putter.setUrl(server.url("/up"));
        ASSERT_TRUE(putter.open());
        EXPECT_EQ(putter.putFile(server.url("/up"), root / "package"), c.works);
        EXPECT_EQ(server.stored() == patterned(70000), c.works);
    }
}

TEST_F(HttpClientTest, RedirectFromTlsToPlainHttpIsRefused) {
    RawHttpServer plain([](const RecordedRequest&, int) { return ServerReply::text("plain"); });
    TlsServer server(tlsFiles().cert, plain.url("/caught"));
    core::HttpClient client;
    client.setCaFile(tlsFiles().ca);
    // An account header; the redirect must be refused before this header could reach the plain
    // server.
    client.addHeader("X-AuthPassword: P70\r\n");
    client.setUrl(server.url("/downgrade"));
    ASSERT_TRUE(client.open());
    EXPECT_EQ(client.get(server.url("/downgrade")), nullptr);
    // libcurl refuses the https-to-http hop as an unsupported protocol, and the plain server
    // records no request.
    EXPECT_EQ(client.lastError(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(plain.requests().empty()) << "the account headers went out unencrypted";
}

}  // namespace

namespace {

// Sends `piece`, and again and again `pause` apart until the client hangs up
// or `limit` has passed.
void sendRepeatedly(int fd, const std::string& piece, std::chrono::milliseconds pause,
                    std::chrono::seconds limit = std::chrono::seconds(30)) {
    // The loop runs at least once, so a limit of 0 sends the piece exactly once. A failing send
    // means the client closed the connection, and MSG_NOSIGNAL keeps that from raising SIGPIPE.
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        if (::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) return;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    } while (std::chrono::steady_clock::now() < end);
}

}  // namespace

TEST_F(HttpClientTest, AnswersAreCappedAndRequestsHaveADeadline) {
    // An answer of exactly the cap is still an answer.
    RawHttpServer full([](const RecordedRequest&, int) {
        return ServerReply::text(std::string(core::HttpClient::kMaxReplyBytes, 'x'));
    });
    core::HttpClient fits;
    fits.setUrl(full.url());
    ASSERT_TRUE(fits.open());
    const std::string* reply = fits.get(full.url());
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(reply->size(), core::HttpClient::kMaxReplyBytes);

    struct Case {
        const char* name;
        std::function<void(int)> body;
        CURLcode error;
    };
    // Each case streams its own body on the raw socket. One byte past the cap and an endless
    // stream both stop with CURLE_FILESIZE_EXCEEDED. Two bytes every 100 ms reach only about 30
    // bytes within the 1500 ms deadline, so that case ends with CURLE_OPERATION_TIMEDOUT.
    const std::vector<Case> cases = {
        {"one byte over the cap", [](int fd) { sendRepeatedly(fd, std::string(core::HttpClient::kMaxReplyBytes + 1, 'x'), {}, std::chrono::seconds(0)); },
         CURLE_FILESIZE_EXCEEDED},
        {"an answer that never ends", [](int fd) { sendRepeatedly(fd, std::string(8192, 'y'), {}); },
         CURLE_FILESIZE_EXCEEDED},
        {"an answer dripped two bytes at a time", [](int fd) { sendRepeatedly(fd, "OK", std::chrono::milliseconds(100)); },
         CURLE_OPERATION_TIMEDOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server([&c](const RecordedRequest&, int) {
            ServerReply answer = ServerReply::text({});
            answer.streamBody = c.body;
            return answer;
        });
        core::HttpClient client;
        // The deadline bounds the whole request even while bytes keep arriving, which is what ends
        // the dripping case.
        client.setRequestDeadline(std::chrono::milliseconds(1500));
        client.setUrl(server.url());
        ASSERT_TRUE(client.open());
        EXPECT_EQ(client.get(server.url()), nullptr);
        EXPECT_EQ(client.lastError(), c.error);
        EXPECT_EQ(server.requests().size(), 1u) << "a failed answer is not asked again";
    }
}
