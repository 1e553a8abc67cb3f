#pragma once
// The HTTP(S) server under the gallery server's routes. One event loop
// accepts connections, does the TLS handshakes, reads request heads and the
// bodies that handlers take, and sends the answers, all without blocking;
// worker threads only run the handlers (a file lookup, a password check, a
// publish). A slow or silent client therefore never holds a worker.
//
//  - A request's head is read strictly (see request_head.h) within the header
//    deadline and size limits; bodies and answers must keep the minimum rate.
//  - A body is read only when the handler takes it (an upload), piece by piece
//    into the handler's consumer; any other request is answered without
//    reading its body, and its connection ends after the answer.
//  - Each client address may hold a share of connections that are slow or
//    idle; connections served quickly do not count. At its share, an address
//    opens a new connection in place of its oldest idle one, or not at all.
//    When all connections are taken, an idle one anywhere gives way, or a
//    slow one of the address that holds the most.
// The listening socket is bound without SO_REUSEPORT, so a second server
// cannot share the port.
#include "server/http_connection.h"
#include "server/http_limits.h"

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

struct SslContextDeleter {
    void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};

class GuardedHttpServer {
public:
    GuardedHttpServer(const HttpLimits& limits, int threads, RequestHandler handler);
    ~GuardedHttpServer();
    GuardedHttpServer(const GuardedHttpServer&) = delete;
    GuardedHttpServer& operator=(const GuardedHttpServer&) = delete;

    // Serve HTTPS with this PEM certificate chain and key; false with the reason when they cannot be used.
    bool useTls(const std::filesystem::path& certificate, const std::filesystem::path& key, std::string& error);
    // Binds and listens; the port bound (the one asked for, or a free one for 0), or -1 with the reason.
    int listenOn(const std::string& address, int port, std::string& error);
    // Serves on the calling thread until stopServing(); returns after the workers have ended.
    void serve();
    // Any thread (also a signal watcher) may call this.
    void stopServing();

    // Runs on a worker for each request before its handler (the request's
    // address may be changed here, e.g. for a trusted proxy).
    std::function<void(httplib::Request&)> onRequestHead;
    // Runs on a worker once a request's answer is made (for the log).
    AnswerLogger onAnswered;

private:
    using Step = HttpConnection::Step;
    struct Entry {
        std::unique_ptr<HttpConnection> connection;
        uint32_t watched = 0;  // the epoll events registered; 0: not registered
    };

    void loop(int epoll);
    void acceptAll(int epoll, Clock::time_point now);
    // Whether a new connection of `address` may be admitted, after making room if need be.
    bool admit(const std::string& address, Clock::time_point now);
    // Closes the oldest idle connection (of `address`, or any when empty); false when there is none.
    bool closeOldestIdle(const std::string& address);
    // Closes the oldest slow connection of the address holding the most, if it holds more than `address`.
    bool closeSlowOfHeaviest(const std::string& address, Clock::time_point now);
    void apply(int epoll, uint64_t id, Step step);
    void close(uint64_t id);
    void sweepDeadlines(int epoll, Clock::time_point now);
    void takeFinished(int epoll, Clock::time_point now);
    void workerLoop();

    const HttpLimits m_limits;
    const int m_threads;
    const RequestHandler m_handler;
    std::unique_ptr<SSL_CTX, SslContextDeleter> m_tls;
    core::UniqueFd m_listener;
    core::UniqueFd m_wake;  // eventfd: a stop, or a request a worker has finished
    std::atomic<bool> m_stopping{false};

    // Event loop only.
    std::unordered_map<uint64_t, Entry> m_connections;
    std::unordered_map<std::string, int> m_perAddress;  // open connections per client address
    uint64_t m_nextId = 2;                              // 0 and 1 name the wake-up and the listener
    Clock::time_point m_nextSweep{};
    Clock::time_point m_acceptPausedUntil{};
    bool m_listenerWatched = false;

    // Shared between the loop and the workers.
    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<std::pair<uint64_t, HttpConnection*>> m_ready;  // requests waiting for a worker
    std::vector<uint64_t> m_finished;                          // requests the workers are done with
    bool m_queueClosed = false;
    std::vector<std::thread> m_workers;
};

}  // namespace server
