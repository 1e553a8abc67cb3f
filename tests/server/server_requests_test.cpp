// The real galleryserver reading requests: a body is read only where an
// upload takes it, so requests that may carry one but need none (and their
// bodies, however large) neither hold a worker nor take memory; and a head
// that could be read two ways gets one answer, 400, and its connection ends.
#include "raw_connection.h"
#include "server_process.h"
#include "upload_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using server_test::RawConnection;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;

// Four workers, so that a handful of connections could take them all, and
// no password check waiting (two run at once) beside the visitor's request.
constexpr const char* kFewWorkers =
    "threads = 4\nmax_connections_per_client = 0\nheader_timeout = 5\npassword_check_queue = 0\n";

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class ServerRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
        ASSERT_TRUE(server.start()) << server.log();
    }
    void expectPageAnsweredAtOnce() {
        UploadClient visitor(server);
        const auto started = std::chrono::steady_clock::now();
        const auto page = visitor.fetch("/");
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
    }

    ServerProcess server{Transport::Plain, kFewWorkers};
};

TEST_F(ServerRequests, RequestsThatNeedNoBodyAreAnsweredWithoutReadingOne) {
    const std::string uploadLogin = [] {
        std::string lines;
        const core::UploadAccount account{u"me@example.org", u"wrong", u"G", {}, 0, 100, {}};
        for (const std::string& line : core::putHeaderLines(account)) lines += line;
        return lines;
    }();
    const struct {
        const char* what;
        std::string head;
        const char* status;
    } cases[] = {
        {"POST to a page, body announced", "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "405"},
        {"POST to the upload address", "POST /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "405"},
        {"PATCH, chunked body", "PATCH /me/ HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", "405"},
        {"PUT to a page", "PUT /other HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n", "405"},
        {"GET with a body", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n", "200"},
        {"PUT upload, wrong password", "PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n" + uploadLogin + "\r\n",
         "200"},  // ERR01, or BUSY (503) while both password checks are taken
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // More such requests than workers, their bodies never sent: each is
        // answered at once and its connection ends; a visitor is not held up.
        std::vector<std::unique_ptr<RawConnection>> open;
        for (int i = 0; i < 6; ++i) {
            open.push_back(std::make_unique<RawConnection>(server.port()));
            ASSERT_TRUE(open.back()->send(c.head));
        }
        expectPageAnsweredAtOnce();
        for (auto& connection : open) {
            EXPECT_TRUE(connection->closedWithin(3s));
            const bool busy = connection->received().starts_with("HTTP/1.1 503") && connection->received().ends_with("BUSY");
            EXPECT_TRUE(connection->received().starts_with(std::string("HTTP/1.1 ") + c.status) || busy)
                << connection->received();
            EXPECT_EQ(countOf(connection->received(), "HTTP/1.1 "), 1u);
        }
    }
    // A 200 MiB body sent after the head is dropped as it comes, never kept.
    RawConnection big(server.port());
    big.send("PUT /other HTTP/1.1\r\nHost: x\r\nContent-Length: 209715200\r\n\r\n");
    const std::string block(1 << 20, 'x');
    int sent = 0;
    while (sent < 200 && big.send(block)) ++sent;
    EXPECT_LT(sent, 200) << "the server read the whole body";
}

TEST_F(ServerRequests, AmbiguousHeadsGetOne400AndTheConnectionEnds) {
    const struct {
        const char* what;
        std::string head;
    } cases[] = {
        {"two Content-Length, the first 0",
         "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 40\r\n\r\nGET /me/ HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"the same Content-Length twice", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\nhello"},
        {"Content-Length with Transfer-Encoding",
         "PUT /upload HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"},
        {"Content-Length not a number", "GET / HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n"},
        {"malformed request line", "GET /\r\nHost: x\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"absolute-form target", "GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"space before a colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n"},
        {"folded header line", "GET / HTTP/1.1\r\nHost: x\r\nX-A: a\r\n b\r\n\r\n"},
        {"unknown version", "GET / HTTP/2.0\r\nHost: x\r\n\r\n"},
        {"no Host", "GET / HTTP/1.1\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(server.port());
        ASSERT_TRUE(connection.send(c.head));
        EXPECT_TRUE(connection.closedWithin(4s));
        EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 400")) << connection.received();
        EXPECT_EQ(countOf(connection.received(), "HTTP/1.1 "), 1u) << connection.received();
    }
    // Requests that are sound still share a connection.
    RawConnection keptAlive(server.port());
    keptAlive.send("GET / HTTP/1.1\r\nHost: x\r\n\r\nHEAD / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(keptAlive.closedWithin(3s));
    EXPECT_EQ(countOf(keptAlive.received(), "HTTP/1.1 200"), 2u) << keptAlive.received();
}

}  // namespace
