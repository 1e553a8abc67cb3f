#pragma once
// The HTTP(S) server under the gallery server's routes: the HTTP library
// parses requests and answers them, but connections are accepted, limited and
// handed out here, so that no client can hold a worker thread while it sends
// slowly or not at all.
//
//  - One reception thread accepts connections, does the TLS handshake and
//    collects each request's head (without blocking) up to the header
//    deadline and the size limits. Idle keep-alive connections wait there too.
//  - Only a request whose head is complete goes to a worker thread, which
//    runs it through the HTTP library; the body and the answer must keep the
//    minimum transfer rate. Afterwards the connection returns to reception.
//  - Each client address holds at most a set number of connections; more are
//    closed as they arrive.
// The listening socket is bound without SO_REUSEPORT, so a second server
// cannot share the port.
#include "server/http_connection.h"
#include "server/http_limits.h"

#include <httplib.h>
#include <openssl/ssl.h>
#include <poll.h>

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

class GuardedHttpServer : public httplib::Server {
public:
    GuardedHttpServer(const HttpLimits& limits, int threads);
    ~GuardedHttpServer() override;

    // Serve HTTPS with this PEM certificate chain and key; false with the reason when they cannot be used.
    bool useTls(const std::filesystem::path& certificate, const std::filesystem::path& key, std::string& error);
    // Binds and listens; the port bound (the one asked for, or a free one for 0), or -1 with the reason.
    int listenOn(const std::string& address, int port, std::string& error);
    // Serves on the calling thread until stopServing(); returns after the workers have ended.
    void serve();
    // Any thread (also a signal watcher) may call this.
    void stopServing();

    // Runs on a worker for each request once its head is read, before routing
    // (the request's address may be changed here, e.g. for a trusted proxy).
    std::function<void(httplib::Request&)> onRequestHead;

private:
    using ConnectionPtr = std::unique_ptr<HttpConnection>;
    enum class Next { Wait, Dispatch, Drop };

    void receptionLoop();
    // Moves on the connections that poll found ready or whose deadline passed.
    void advanceWaiting(std::vector<ConnectionPtr>& waiting, const std::vector<pollfd>& polled);
    void acceptAll(std::vector<ConnectionPtr>& waiting);
    Next advance(HttpConnection& connection);
    void dispatch(ConnectionPtr connection);
    void workerLoop();
    void serveRequest(ConnectionPtr connection);
    // One request; true when the connection may carry another.
    bool serveOne(HttpConnection& connection);
    // True when the connection's next head is complete now or within a moment.
    bool nextHeadArrivesAtOnce(HttpConnection& connection);
    void takeBack(std::vector<ConnectionPtr>& waiting);
    bool admitClient(const std::string& address);
    void releaseClient(const std::string& address);
    // Closes the oldest of `address`'s connections that wait idle between
    // requests; false when it has none.
    static bool closeIdleOf(const std::string& address, std::vector<ConnectionPtr>& waiting);

    const HttpLimits m_limits;
    const int m_threads;
    std::unique_ptr<SSL_CTX, SslContextDeleter> m_tls;
    core::UniqueFd m_listener;
    core::UniqueFd m_wake;  // eventfd: a stop, or a connection handed back
    std::atomic<bool> m_stopping{false};
    Clock::time_point m_acceptPausedUntil{};  // reception thread only

    std::mutex m_queueMutex;
    std::condition_variable m_queueChanged;
    std::deque<ConnectionPtr> m_ready;       // heads complete, waiting for a worker
    std::vector<ConnectionPtr> m_returned;   // served, back to reception for the next request
    bool m_queueClosed = false;
    std::vector<std::thread> m_workers;

    std::mutex m_clientsMutex;
    std::unordered_map<std::string, int> m_clients;  // open connections per address
    int m_open = 0;
};

}  // namespace server
