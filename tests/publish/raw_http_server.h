#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the publishing tests. It keeps
// every request exactly as its bytes arrived (request line, header block,
// body), so tests can compare header bytes and order, and it can hang up
// without answering or answer slowly. One connection at a time, one request
// per connection ("Connection: close").
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace publish_test {

struct RecordedRequest {
    std::string head;  // request line and headers up to and including the empty line
    std::string body;
    bool bodyComplete = false;  // all Content-Length bytes arrived
    std::chrono::steady_clock::time_point received;

    std::string method() const;
    std::string target() const;
    // The value of the first header of that name (case-blind), or empty.
    std::string header(const std::string& name) const;
};

struct ServerReply {
    int status = 200;
    std::string body;
    std::vector<std::string> headerLines;  // each "Name: value"
    bool hangUp = false;                     // close the connection without an answer
    std::chrono::milliseconds delay{0};      // wait this long before answering
    // When set, the answer has no length: after the header block its body is
    // whatever this writes to the connection; it returns when it is done or
    // a send fails (the client hung up).
    std::function<void(int fd)> streamBody;

    static ServerReply text(std::string body) { return ServerReply{200, std::move(body), {}, false, {}, {}}; }
    static ServerReply dropped() { return ServerReply{0, {}, {}, true, {}, {}}; }
};

class RawHttpServer {
public:
    // Called on the server's thread for each request, with its index (0 for the first).
    using Handler = std::function<ServerReply(const RecordedRequest& request, int index)>;

    explicit RawHttpServer(Handler handler);
    ~RawHttpServer();
    RawHttpServer(const RawHttpServer&) = delete;
    RawHttpServer& operator=(const RawHttpServer&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& target = "/") const;
    std::vector<RecordedRequest> requests() const;

private:
    void serve();
    void handleConnection(int fd);

    Handler m_handler;
    int m_listenFd = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::thread m_thread;
};

// A port on 127.0.0.1 on which nothing listens.
int closedPort();

}  // namespace publish_test
