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
    // Skipping the password check for an unknown e-mail would answer it many
    // times faster; the bounds leave room for a machine busy with other tests.
    EXPECT_GT(unknownMedian / knownMedian, 0.5) << "known " << knownMedian << " s, unknown " << unknownMedian << " s";
    EXPECT_LT(unknownMedian / knownMedian, 2.0) << "known " << knownMedian << " s, unknown " << unknownMedian << " s";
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
    // A success clears the count of its own place.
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

std::string waitForLog(const ServerProcess& server, const std::string& line) {
    for (int wait = 0; wait < 300 && server.log().find(line) == std::string::npos; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    return server.log();
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// The server writes its log as it goes: waits until `part` appears `count` times.
std::string waitForLogCount(const ServerProcess& server, const std::string& part, size_t count) {
    for (int wait = 0; wait < 300 && countOf(server.log(), part) < count; ++wait) {
        std::this_thread::sleep_for(10ms);
    }
    return server.log();
}

// Guesses count as they are queued: a burst from one address gets no more
// checks than the free ones, and one address never more than ten per account
// within the lockout. None of it holds back the owner elsewhere.
TEST_F(ServerLogin, GuessesCountWhenQueuedAndNeverHoldBackTheOwnerElsewhere) {
    start("login_free_failures = 2\nlogin_lockout_seconds = 600\n");
    const auto wrong = login(u"me@example.org", u"guess");
    std::vector<std::thread> burst;
    for (int i = 0; i < 12; ++i) burst.emplace_back([&] { initFrom(*server, "127.0.0.3", wrong); });
    for (std::thread& guess : burst) guess.join();
    std::string log = waitForLog(*server, "from 127.0.0.3");
    EXPECT_EQ(countOf(log, "login failed from 127.0.0.3"), 2u) << log;

    server->stop();
    start("login_free_failures = 1000\nlogin_lockout_seconds = 600\n");
    for (int i = 0; i < 13; ++i) initFrom(*server, "127.0.0.4", wrong);
    log = waitForLogCount(*server, "held back from 127.0.0.4", 3);
    EXPECT_EQ(countOf(log, "login failed from 127.0.0.4"), 10u);
    EXPECT_EQ(countOf(log, "held back from 127.0.0.4"), 3u);
    // The owner, at an address never seen before, is not held back.
    EXPECT_EQ(initFrom(*server, "127.0.0.5", login(u"me@example.org", u"s3cret")), "OK");
}

// Neighbours behind the owner's address guessing at other accounts hold the
// address back, but not the owner where the owner signed in before, also
// after a restart; logins refused as busy count against their address.
TEST_F(ServerLogin, AnOwnersTrustedPlaceOutlivesRestartsAndBusyLoginsCount) {
    const std::string config = "login_free_failures = 3\npassword_check_queue = 0\n";
    start(config);
    const auto right = login(u"me@example.org", u"s3cret");
    EXPECT_EQ(initFrom(*server, "127.0.0.6", right), "OK");
    server->stop();
    ASSERT_TRUE(server->start()) << server->log();
    for (int i = 0; i < 12; ++i) {
        initFrom(*server, "127.0.0.6", login(u"other" + std::u16string(1, u'a' + i) + u"@example.org", u"x"));
    }
    EXPECT_EQ(initFrom(*server, "127.0.0.6", login(u"otherz@example.org", u"x")), "ERR01");
    EXPECT_NE(waitForLog(*server, "held back from 127.0.0.6").find("held back from 127.0.0.6"), std::string::npos);
    EXPECT_EQ(initFrom(*server, "127.0.0.6", right), "OK");

    // Twelve at once with no queue: most are refused as busy, and all count.
    std::vector<std::thread> burst;
    for (int i = 0; i < 12; ++i) {
        burst.emplace_back([&, i] {
            initFrom(*server, "127.0.0.7", login(u"nobody" + std::u16string(1, u'a' + i) + u"@example.org", u"x"));
        });
    }
    for (std::thread& guess : burst) guess.join();
    EXPECT_EQ(initFrom(*server, "127.0.0.7", login(u"nobodyz@example.org", u"x")), "ERR01");
    EXPECT_NE(waitForLog(*server, "held back from 127.0.0.7").find("held back from 127.0.0.7"), std::string::npos);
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
