#pragma once
// One client connection of the gallery server, plain or TLS, on a
// non-blocking socket, and the stream through which the HTTP library reads a
// request from it and writes the answer. The stream enforces the connection
// limits: a header that arrives too slowly, a body or a response that moves
// slower than the minimum rate, and a server that is stopping all end the
// connection instead of holding a worker thread.
//
// A connection is used by one thread at a time: the reception loop while it
// waits for a request's head, then one worker while that request is served.
#include "app/unique_fd.h"
#include "server/http_limits.h"

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace server {

using Clock = std::chrono::steady_clock;

struct SslDeleter {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using UniqueSsl = std::unique_ptr<SSL, SslDeleter>;

enum class IoState { Progress, WantRead, WantWrite, Closed, Failed };

struct IoResult {
    IoState state = IoState::Failed;
    size_t bytes = 0;
};

class HttpConnection {
public:
    // `onClose` runs when the connection is destroyed (it frees the client's
    // slot in the per-address count).
    HttpConnection(core::UniqueFd socket, UniqueSsl tls, std::string clientAddress, int clientPort,
                   std::function<void()> onClose);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    int fd() const { return m_socket.get(); }
    bool tls() const { return static_cast<bool>(m_tls); }
    const std::string& clientAddress() const { return m_clientAddress; }
    int clientPort() const { return m_clientPort; }

    // Completes the TLS handshake step by step (Progress once it is done).
    IoResult handshake();
    bool handshakeDone() const { return m_handshakeDone; }
    // Bytes TLS has decrypted already, which no poll of the socket shows.
    bool tlsHoldsData() const { return m_tls && SSL_pending(m_tls.get()) > 0; }
    // One non-blocking read or write; Progress with the bytes moved.
    IoResult readSome(char* data, size_t length);
    IoResult writeSome(const char* data, size_t length);
    // Reads what the socket holds now into `received`, up to `most` bytes in all.
    IoState receiveAvailable(size_t most);
    // Best effort: a short answer for a client that is refused before a worker sees it.
    void sendAndForget(std::string_view text);

    // Bytes received but not yet read by the HTTP library: the head the
    // reception loop collected, and anything a pipelining client sent after it.
    std::string received;
    size_t consumed = 0;
    std::string_view unread() const { return std::string_view(received).substr(consumed); }
    void dropConsumed() {
        received.erase(0, consumed);
        consumed = 0;
    }

    Clock::time_point deadline;  // while waiting in the reception loop
    bool idle = true;            // no byte of the next request yet
    bool wantsWrite = false;     // TLS needs the socket writable before it can read on
    int requestsServed = 0;

private:
    core::UniqueFd m_socket;
    UniqueSsl m_tls;
    std::string m_clientAddress;
    int m_clientPort = 0;
    std::function<void()> m_onClose;
    bool m_handshakeDone = false;
};

// The HTTP library's view of a connection while one worker serves a request.
class ConnectionStream : public httplib::Stream {
public:
    ConnectionStream(HttpConnection& connection, const HttpLimits& limits, const std::atomic<bool>& stopping,
                     Clock::time_point headDeadline);

    // The head has been read: from now on reads are the body's, held to the minimum rate.
    void startBody();
    size_t bodyBytes() const { return m_body.bytes; }

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return m_connection.fd(); }

private:
    struct Transfer {
        bool started = false;
        Clock::time_point start;
        size_t bytes = 0;
        Clock::time_point lastProgress;
    };
    // When the next byte of a transfer must have moved at the latest.
    Clock::time_point transferDeadline(const Transfer& transfer) const;
    // Waits until the socket is ready for `events` or `deadline` passes.
    bool waitFor(short events, Clock::time_point deadline) const;

    HttpConnection& m_connection;
    const HttpLimits& m_limits;
    const std::atomic<bool>& m_stopping;
    Clock::time_point m_headDeadline;
    bool m_inBody = false;
    Transfer m_body;
    mutable Transfer m_response;
};

}  // namespace server
