// The real galleryserver under slow and hostile clients: each kind of slow
// client is dropped by its deadline, while another client is answered at once.
#include "package_records.h"
#include "raw_connection.h"
#include "server/static_files.h"
#include "server/text_compression.h"
#include "server_process.h"
#include "support/test_support.h"
#include "upload_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using server_test::RawConnection;
using server_test::ServerProcess;
using server_test::Transport;
using server_test::UploadClient;

constexpr size_t kBigFile = 12 * 1024 * 1024;

// Short limits, so that a test sees them act within seconds, and 8 workers.
constexpr const char* kTightLimits =
    "threads = 8\nheader_timeout = 2\nkeep_alive_timeout = 2\ntransfer_grace = 1\nidle_timeout = 3\n"
    "min_transfer_rate = 20000\nmax_connections_per_client = 3\nmax_header_lines = 20\nmax_header_bytes = 4096\n";

core::UploadAccount me(std::u16string name, int64_t size) {
    return core::UploadAccount{u"me@example.org", u"s3cret", std::move(name), {}, 0, size, {}};
}

std::string rawUploadHead(const core::UploadAccount& account, size_t length) {
    std::string head = "PUT /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(length) + "\r\n";
    for (const std::string& line : core::putHeaderLines(account)) head += line;
    return head + "\r\n";
}

class ServerLimits : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(server.addUser("me@example.org", "s3cret").exitCode, 0);
        ASSERT_TRUE(server.start()) << server.log();
    }
    // A visitor's page, answered while the slow clients hold their connections.
    void expectVisitorAnsweredWithinASecond() {
        UploadClient visitor(server);
        const auto started = std::chrono::steady_clock::now();
        const auto page = visitor.fetch("/");
        const auto took = std::chrono::steady_clock::now() - started;
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200);
        EXPECT_LT(took, 1s);
    }

    ServerProcess server{Transport::Plain, kTightLimits};
};

TEST_F(ServerLimits, SlowClientsAreDroppedWhileOthersAreServed) {
    UploadClient publisher(server);
    const std::string big = server_test::fileRecord("big.mp4", std::string(kBigFile, 'b'));
    ASSERT_EQ(publisher.publish(me(u"Big", static_cast<int64_t>(big.size())), big), "OK");
    const auto upload = me(u"Slow", 1000000);
    ASSERT_EQ(publisher.init(upload), "OK");

    // A slow head never reaches a worker: 15 of them (five addresses at their
    // cap of three) outnumber the workers. A slow body or reader holds a
    // worker until its deadline; the cap per address keeps two addresses
    // trying five times each to six of the eight.
    enum class Kind { Head, Body, Reader };
    const struct {
        const char* what;
        Kind kind;
        int addresses;
        int perAddress;
    } cases[] = {{"head sent a byte at a time", Kind::Head, 5, 3},
                 {"body sent a few bytes at a time", Kind::Body, 2, 5},
                 {"answer read by nobody", Kind::Reader, 2, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<RawConnection>> slow;
        for (int address = 2; address < 2 + c.addresses; ++address) {
            for (int i = 0; i < c.perAddress; ++i) {
                auto connection = std::make_unique<RawConnection>(server.port(), "127.0.0." + std::to_string(address),
                                                                  c.kind == Kind::Reader ? 4096 : 0);
                ASSERT_TRUE(connection->connected());
                if (c.kind == Kind::Body) connection->send(rawUploadHead(upload, 1000000));
                if (c.kind == Kind::Reader) connection->send("GET /me/big/big.mp4 HTTP/1.1\r\nHost: x\r\n\r\n");
                if (c.kind == Kind::Head) connection->send("GET / HTTP/1.1\r\n");
                slow.push_back(std::move(connection));
            }
        }
        std::atomic<bool> trickling{true};
        std::thread trickle([&] {
            while (trickling) {
                for (auto& connection : slow) {
                    if (c.kind == Kind::Head) connection->send("X");
                    if (c.kind == Kind::Body) connection->send("0123456789");
                }
                std::this_thread::sleep_for(300ms);
            }
        });
        std::this_thread::sleep_for(500ms);
        expectVisitorAnsweredWithinASecond();
        // Deadlines: head 2 s; body 1 s grace at 20 kB/s; reader 3 s without progress.
        for (auto& connection : slow) EXPECT_TRUE(connection->closedWithin(8s));
        trickling = false;
        trickle.join();
        if (c.kind == Kind::Head) {
            EXPECT_TRUE(slow.front()->received().starts_with("HTTP/1.1 408"));
        }
        expectVisitorAnsweredWithinASecond();
    }
}

TEST_F(ServerLimits, OneAddressHoldsOnlyItsShareOfSlowConnections) {
    // Fresh connections are let in: a quickly served request does not count.
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 5; ++i) held.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.7"));
    std::this_thread::sleep_for(1200ms);
    for (auto& connection : held) EXPECT_FALSE(connection->closedWithin(10ms));
    // Five that have sent nothing for a second count: a sixth is closed as it comes.
    RawConnection refused(server.port(), "127.0.0.7");
    EXPECT_TRUE(refused.closedWithin(500ms));
    EXPECT_EQ(refused.received(), "");
    expectVisitorAnsweredWithinASecond();  // another address is not affected
}

// A neighbour behind the same address reading quickly does not take a
// visitor's share: connections answered at once do not count against it.
TEST_F(ServerLimits, QuicklyServedConnectionsLeaveRoomForOthersOfTheirAddress) {
    std::atomic<bool> reading{true};
    std::vector<std::thread> neighbours;
    for (int i = 0; i < 3; ++i) {
        neighbours.emplace_back([&] {
            while (reading) {
                RawConnection connection(server.port(), "127.0.0.10");
                connection.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
                connection.closedWithin(1s);
            }
        });
    }
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        RawConnection visitor(server.port(), "127.0.0.10");
        visitor.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        visitor.closedWithin(1s);
        if (visitor.received().starts_with("HTTP/1.1 200")) ++answered;
    }
    reading = false;
    for (std::thread& neighbour : neighbours) neighbour.join();
    EXPECT_EQ(answered, 20);
}

// Connections kept open between requests (a browser's, of pages it has
// left) give way to a new one of the same address; busy ones do not.
TEST_F(ServerLimits, AnAddressAtItsShareOpensNewConnectionsInPlaceOfIdleOnes) {
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> kept;
    for (int i = 0; i < 3; ++i) {
        kept.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.8"));
        ASSERT_TRUE(kept.back()->send(request));
        EXPECT_FALSE(kept.back()->closedWithin(300ms));  // answered and kept open
        EXPECT_TRUE(kept.back()->received().starts_with("HTTP/1.1 200")) << kept.back()->received();
    }
    RawConnection next(server.port(), "127.0.0.8");
    ASSERT_TRUE(next.send(request));
    EXPECT_FALSE(next.closedWithin(300ms));
    EXPECT_TRUE(next.received().starts_with("HTTP/1.1 200")) << next.received();
    EXPECT_TRUE(kept[0]->closedWithin(200ms));  // the oldest idle one made room
    EXPECT_FALSE(kept[1]->closedWithin(100ms));

    // Three connections in the middle of a head for a second are slow: a fourth is refused.
    std::vector<std::unique_ptr<RawConnection>> busy;
    for (int i = 0; i < 3; ++i) {
        busy.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.9"));
        ASSERT_TRUE(busy.back()->send("GET / HTTP/1.1\r\n"));
    }
    std::this_thread::sleep_for(1200ms);
    RawConnection refused(server.port(), "127.0.0.9");
    EXPECT_TRUE(refused.closedWithin(500ms));
    EXPECT_EQ(refused.received(), "");
}

// All connections taken by a few addresses: a newcomer gets in in place of
// a slow one of the address that holds the most.
TEST(ServerConnectionCap, ANewAddressGetsInInPlaceOfTheHeaviestHoldersSlowConnection) {
    ServerProcess server{Transport::Plain, "max_connections = 16\nmax_connections_per_client = 0\n"};
    ASSERT_TRUE(server.start()) << server.log();
    std::vector<std::unique_ptr<RawConnection>> heavy;
    for (int i = 0; i < 12; ++i) heavy.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.2"));
    std::vector<std::unique_ptr<RawConnection>> light;
    for (int i = 0; i < 4; ++i) light.push_back(std::make_unique<RawConnection>(server.port(), "127.0.0.3"));
    for (auto* group : {&heavy, &light}) {
        for (auto& connection : *group) connection->send("GET / HTTP/1.1\r\n");
    }
    std::this_thread::sleep_for(1200ms);
    RawConnection newcomer(server.port(), "127.0.0.4");
    newcomer.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(newcomer.closedWithin(2s));
    EXPECT_TRUE(newcomer.received().starts_with("HTTP/1.1 200")) << newcomer.received();
    EXPECT_TRUE(heavy.front()->closedWithin(200ms));  // the oldest of the heaviest holder
    for (auto& connection : light) EXPECT_FALSE(connection->closedWithin(10ms));
}

TEST_F(ServerLimits, OversizedHeadsAreRefusedWith431) {
    std::string manyLines = "GET / HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 30; ++i) manyLines += "X-Line-" + std::to_string(i) + ": y\r\n";
    const struct {
        const char* what;
        std::string head;
    } cases[] = {
        {"30 header lines", manyLines + "\r\n"},
        {"one 5000-byte header", "GET / HTTP/1.1\r\nX-Big: " + std::string(5000, 'a') + "\r\n\r\n"},
        {"no end of head in 4096 bytes", "GET / HTTP/1.1\r\nX-Big: " + std::string(4096, 'a')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RawConnection connection(server.port());
        connection.send(c.head);
        EXPECT_TRUE(connection.closedWithin(2s));
        EXPECT_TRUE(connection.received().starts_with("HTTP/1.1 431")) << connection.received();
    }
}

// Compressed bodies stay within their budget, the oldest leaving first; one
// larger than the whole budget is not kept.
TEST(CompressedBodies, TheOldestLeaveFirstAndNoneAboveTheBudgetIsKept) {
    server::CompressedBodies bodies(10);
    const auto body = [](size_t size) { return std::make_shared<const std::string>(size, 'x'); };
    bodies.keep("a", body(4));
    bodies.keep("b", body(4));
    bodies.keep("huge", body(11));
    EXPECT_TRUE(bodies.find("a") && bodies.find("b"));
    EXPECT_FALSE(bodies.find("huge"));
    bodies.keep("c", body(4));  // 12 bytes: "a" leaves
    EXPECT_FALSE(bodies.find("a"));
    ASSERT_TRUE(bodies.find("b") && bodies.find("c"));
    EXPECT_EQ(bodies.find("c")->size(), 4u);
}

TEST(RangeChoice, SingleRangesAreClampedSetsGetTheWholeFile) {
    using server::RangeAnswer;
    const struct {
        const char* header;
        size_t length;
        RangeAnswer answer;
        size_t first;
        size_t count;
    } cases[] = {
        {"", 100, RangeAnswer::Whole, 0, 0},
        {"bytes=0-9", 100, RangeAnswer::Part, 0, 10},
        {"bytes=90-200", 100, RangeAnswer::Part, 90, 10},  // clamped to the end
        {"bytes=99-", 100, RangeAnswer::Part, 99, 1},
        {"bytes=-30", 100, RangeAnswer::Part, 70, 30},
        {"bytes=-300", 100, RangeAnswer::Part, 0, 100},
        {"bytes=100-", 100, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=5000-6000", 100, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, RangeAnswer::Unsatisfiable, 0, 0},
        {"bytes=0-1,5-6", 100, RangeAnswer::Whole, 0, 0},
        {"bytes=9-2", 100, RangeAnswer::Whole, 0, 0},
        {"items=0-9", 100, RangeAnswer::Whole, 0, 0},
        {"bytes=a-b", 100, RangeAnswer::Whole, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        const server::RangeChoice choice = server::chooseRange(c.header, c.length);
        EXPECT_EQ(choice.answer, c.answer);
        if (c.answer == RangeAnswer::Part) {
            EXPECT_EQ(choice.first, c.first);
            EXPECT_EQ(choice.length, c.count);
        }
    }
}

}  // namespace
