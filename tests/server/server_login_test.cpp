// Logins of the real galleryserver: unknown e-mails take as long as wrong
// passwords, repeated failures are slowed down and logged for fail2ban, and
// password checks that cannot be served soon are refused at once.
#include "raw_connection.h"
#include "server_process.h"
#include "upload_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;
using Clock = std::chrono::steady_clock;

core::UploadAccount login(std::u16string email, std::u16string password) {
    return core::UploadAccount{std::move(email), std::move(password), u"Gallery", {}, 0, 100, {}};
}

// An INIT from another loopback address; gives the answer's body.
std::string initFrom(const ServerProcess& server, const std::string& address, const core::UploadAccount& account) {
    server_test::RawConnection connection(server.port(), address);
    std::string request = "GET /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    for (const std::string& line : core::initHeaderLines(account)) request += line;
    connection.send(request + "\r\n");
    connection.closedWithin(10s);
    const size_t body = connection.received().find("\r\n\r\n");
    return body == std::string::npos ? "(no answer)" : connection.received().substr(body + 4);
}

class ServerLogin : public ::testing::Test {
protected:
    void start(const std::string& config) {
        server = std::make_unique<ServerProcess>(Transport::Plain, "threads = 16\n" + config);
        ASSERT_EQ(server->addUser("me@example.org", "s3cret").exitCode, 0);
        ASSERT_TRUE(server->start()) << server->log();
    }
    std::unique_ptr<ServerProcess> server;
};

TEST_F(ServerLogin, UnknownEmailTakesAsLongAsAWrongPassword) {
    start("login_free_failures = 1000\n");
    UploadClient client(*server);
    std::vector<double> known;
    std::vector<double> unknown;
    for (int i = 0; i < 20; ++i) {
        for (auto* times : {&known, &unknown}) {
            const auto attempt = login(times == &known ? u"me@example.org" : u"nobody@example.org", u"wrong");
            const auto started = Clock::now();
            EXPECT_EQ(client.init(attempt), "ERR01");
            times->push_back(std::chrono::duration<double>(Clock::now() - started).count());
        }
    }
    const auto median = [](std::vector<double> times) {
        std::nth_element(times.begin(), times.begin() + 10, times.end());
        return times[10];
    };
    const double knownMedian = median(known);
    const double unknownMedian = median(unknown);
    EXPECT_NEAR(unknownMedian / knownMedian, 1.0, 0.2) << "known " << knownMedian << " s, unknown " << unknownMedian << " s";
}

TEST_F(ServerLogin, RepeatedFailuresAreHeldBackAndLogged) {
    start("login_free_failures = 2\nlogin_lockout_seconds = 60\n");
    UploadClient client(*server);
    const auto wrong = login(u"Me@Example.org", u"guess");
    const auto right = login(u"me@example.org", u"s3cret");
    EXPECT_EQ(client.init(wrong), "ERR01");
    EXPECT_EQ(client.init(wrong), "ERR01");
    // Two free failures: the next try within a second is not even checked, the right password neither.
    const auto started = Clock::now();
    EXPECT_EQ(client.init(wrong), "ERR01");
    EXPECT_EQ(client.init(right), "ERR01");
    EXPECT_LT(Clock::now() - started, 100ms);
    std::this_thread::sleep_for(1100ms);
    EXPECT_EQ(client.init(right), "OK");
    // A success clears the account's count.
    EXPECT_EQ(client.init(wrong), "ERR01");
    EXPECT_EQ(client.init(right), "OK");

    // Guesses from another address hold the account back there, but not
    // where its owner has signed in before.
    EXPECT_EQ(initFrom(*server, "127.0.0.2", wrong), "ERR01");
    EXPECT_EQ(initFrom(*server, "127.0.0.2", wrong), "ERR01");
    EXPECT_EQ(initFrom(*server, "127.0.0.2", right), "ERR01");
    EXPECT_EQ(client.init(right), "OK");

    // The server's log arrives through a pipe: wait until the last line is there.
    for (int wait = 0; wait < 200 && server->log().find("held back from 127.0.0.2") == std::string::npos; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    const std::string log = server->log();
    EXPECT_NE(log.find("upload: login failed from 127.0.0.1 for account me@example.org"), std::string::npos) << log;
    EXPECT_NE(log.find("upload: login held back from 127.0.0.1 for account me@example.org"), std::string::npos);
    EXPECT_NE(log.find("upload: login held back from 127.0.0.2 for account me@example.org"), std::string::npos);
    EXPECT_EQ(log.find("guess"), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

TEST_F(ServerLogin, AFullPasswordCheckQueueRefusesAtOnce) {
    // Two checks run, none may wait: of twelve logins at once most are refused as busy.
    start("password_check_queue = 0\nlogin_free_failures = 1000\n");
    std::vector<std::thread> clients;
    std::atomic<int> busy{0};
    std::atomic<int> refused{0};
    std::atomic<int64_t> slowestBusyMillis{0};
    std::atomic<int64_t> slowestRefusedMillis{0};
    const auto raise = [](std::atomic<int64_t>& slowest, int64_t millis) {
        int64_t seen = slowest.load();
        while (millis > seen && !slowest.compare_exchange_weak(seen, millis)) {
        }
    };
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&, i] {
            httplib::Client http(server->baseUrl());
            httplib::Headers headers;
            for (const std::string& line : core::initHeaderLines(login(u"nobody" + std::u16string(1, u'a' + i) + u"@example.org", u"x"))) {
                const size_t colon = line.find(':');
                headers.emplace(line.substr(0, colon), line.substr(colon + 2, line.size() - colon - 4));
            }
            const auto started = Clock::now();
            const auto result = http.Get("/upload", headers);
            const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
            if (!result) return;
            if (result->status == 503 && result->body == "BUSY") {
                ++busy;
                raise(slowestBusyMillis, millis);
            } else if (result->body == "ERR01") {
                ++refused;
                raise(slowestRefusedMillis, millis);
            }
        });
    }
    for (std::thread& client : clients) client.join();
    EXPECT_GT(busy.load(), 0);
    EXPECT_GT(refused.load(), 0);
    EXPECT_EQ(busy + refused, 12);
    // A refused login waited for its check; a busy one must not have waited for a slot.
    EXPECT_LT(slowestBusyMillis.load(), slowestRefusedMillis.load()) << "a busy answer waited for a check slot";
}

}  // namespace
