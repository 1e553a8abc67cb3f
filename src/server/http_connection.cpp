#include "server/http_connection.h"

#include <openssl/err.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace server {

namespace {

constexpr auto kPollSlice = std::chrono::milliseconds(250);  // how soon a stop is noticed

IoResult tlsResult(SSL* ssl, int returned) {
    if (returned > 0) return {IoState::Progress, static_cast<size_t>(returned)};
    switch (SSL_get_error(ssl, returned)) {
    case SSL_ERROR_WANT_READ: return {IoState::WantRead, 0};
    case SSL_ERROR_WANT_WRITE: return {IoState::WantWrite, 0};
    case SSL_ERROR_ZERO_RETURN: return {IoState::Closed, 0};
    case SSL_ERROR_SYSCALL: return {returned == 0 ? IoState::Closed : IoState::Failed, 0};
    default: return {IoState::Failed, 0};
    }
}

IoResult socketResult(ssize_t returned) {
    if (returned > 0) return {IoState::Progress, static_cast<size_t>(returned)};
    if (returned == 0) return {IoState::Closed, 0};
    return {(errno == EAGAIN || errno == EWOULDBLOCK) ? IoState::WantRead : IoState::Failed, 0};
}

}  // namespace

HeadScan scanRequestHead(std::string_view received, const HttpLimits& limits) {
    size_t lines = 0;
    size_t lineStart = 0;
    const size_t searched = std::min(received.size(), limits.maxHeaderBytes);
    for (size_t at = received.find('\n'); at != std::string_view::npos && at < searched;
         at = received.find('\n', lineStart)) {
        const size_t lineLength = at - lineStart;
        const bool empty = lineLength == 0 || (lineLength == 1 && received[lineStart] == '\r');
        if (empty && lines > 0) return {HeadState::Complete, at + 1};
        if (!empty && ++lines > limits.maxHeaderLines + 1) return {HeadState::TooLarge, 0};
        lineStart = at + 1;
    }
    return {received.size() >= limits.maxHeaderBytes ? HeadState::TooLarge : HeadState::Incomplete, 0};
}

HttpConnection::HttpConnection(core::UniqueFd socket, UniqueSsl tls, std::string clientAddress, int clientPort,
                               std::function<void()> onClose)
    : m_socket(std::move(socket)),
      m_tls(std::move(tls)),
      m_clientAddress(std::move(clientAddress)),
      m_clientPort(clientPort),
      m_onClose(std::move(onClose)),
      m_handshakeDone(!m_tls) {}

HttpConnection::~HttpConnection() {
    if (m_tls && m_handshakeDone) {
        ERR_clear_error();
        SSL_shutdown(m_tls.get());  // one try: the socket does not block
    }
    m_tls.reset();
    m_socket.reset();
    if (m_onClose) m_onClose();
}

IoResult HttpConnection::handshake() {
    if (m_handshakeDone) return {IoState::Progress, 0};
    ERR_clear_error();
    const IoResult result = tlsResult(m_tls.get(), SSL_accept(m_tls.get()));
    if (result.state == IoState::Progress) m_handshakeDone = true;
    return result;
}

IoResult HttpConnection::readSome(char* data, size_t length) {
    if (m_tls) {
        ERR_clear_error();
        return tlsResult(m_tls.get(), SSL_read(m_tls.get(), data, static_cast<int>(std::min<size_t>(length, 1 << 30))));
    }
    for (;;) {
        const ssize_t got = ::recv(m_socket.get(), data, length, 0);
        if (got < 0 && errno == EINTR) continue;
        return socketResult(got);
    }
}

IoResult HttpConnection::writeSome(const char* data, size_t length) {
    if (m_tls) {
        ERR_clear_error();
        return tlsResult(m_tls.get(), SSL_write(m_tls.get(), data, static_cast<int>(std::min<size_t>(length, 1 << 30))));
    }
    for (;;) {
        const ssize_t sent = ::send(m_socket.get(), data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        IoResult result = socketResult(sent);
        if (result.state == IoState::WantRead) result.state = IoState::WantWrite;
        return result;
    }
}

IoState HttpConnection::receiveAvailable(size_t most) {
    char chunk[16384];
    while (received.size() < most) {
        const IoResult got = readSome(chunk, std::min(sizeof chunk, most - received.size()));
        if (got.state != IoState::Progress) return got.state;
        received.append(chunk, got.bytes);
    }
    return IoState::Progress;
}

void HttpConnection::sendAndForget(std::string_view text) {
    if (m_handshakeDone) writeSome(text.data(), text.size());
}

ConnectionStream::ConnectionStream(HttpConnection& connection, const HttpLimits& limits,
                                   const std::atomic<bool>& stopping, Clock::time_point headDeadline)
    : m_connection(connection), m_limits(limits), m_stopping(stopping), m_headDeadline(headDeadline) {}

void ConnectionStream::startBody() {
    m_inBody = true;
    m_body = {true, Clock::now(), 0, Clock::now()};
}

Clock::time_point ConnectionStream::transferDeadline(const Transfer& transfer) const {
    // Stalls are tolerated up to the idle timeout; beyond the grace period the
    // transfer must also keep the minimum average rate since it started.
    Clock::time_point deadline = transfer.lastProgress + m_limits.idleTimeout;
    if (m_limits.minTransferRate > 0) {
        const auto earned = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(static_cast<double>(transfer.bytes) / static_cast<double>(m_limits.minTransferRate)));
        deadline = std::min(deadline, transfer.start + m_limits.transferGrace + earned);
    }
    return deadline;
}

bool ConnectionStream::waitFor(short events, Clock::time_point deadline) const {
    for (;;) {
        const auto now = Clock::now();
        if (m_stopping || now >= deadline) return false;
        const auto slice = std::min<Clock::duration>(deadline - now, kPollSlice);
        pollfd entry{m_connection.fd(), events, 0};
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool ConnectionStream::is_readable() const {
    if (!m_connection.unread().empty() || m_connection.tlsHoldsData()) return true;
    return waitFor(POLLIN, m_inBody ? transferDeadline(m_body) : m_headDeadline);
}

bool ConnectionStream::is_writable() const {
    if (!m_response.started) m_response = {true, Clock::now(), 0, Clock::now()};
    return waitFor(POLLOUT, transferDeadline(m_response));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (const std::string_view unread = m_connection.unread(); !unread.empty()) {
        const size_t n = std::min(size, unread.size());
        std::memcpy(ptr, unread.data(), n);
        m_connection.consumed += n;
        if (m_inBody) m_body.bytes += n;
        return static_cast<ssize_t>(n);
    }
    for (;;) {
        if (m_stopping) return -1;
        const IoResult got = m_connection.readSome(ptr, size);
        switch (got.state) {
        case IoState::Progress:
            if (m_inBody) {
                m_body.bytes += got.bytes;
                m_body.lastProgress = Clock::now();
            }
            return static_cast<ssize_t>(got.bytes);
        case IoState::Closed: return 0;
        case IoState::Failed: return -1;
        case IoState::WantRead:
        case IoState::WantWrite:
            if (!waitFor(got.state == IoState::WantRead ? POLLIN : POLLOUT,
                         m_inBody ? transferDeadline(m_body) : m_headDeadline)) {
                return -1;
            }
        }
    }
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!m_response.started) m_response = {true, Clock::now(), 0, Clock::now()};
    for (;;) {
        if (m_stopping) return -1;
        const IoResult sent = m_connection.writeSome(ptr, size);
        switch (sent.state) {
        case IoState::Progress:
            m_response.bytes += sent.bytes;
            m_response.lastProgress = Clock::now();
            return static_cast<ssize_t>(sent.bytes);
        case IoState::Closed:
        case IoState::Failed: return -1;
        case IoState::WantRead:
        case IoState::WantWrite:
            if (!waitFor(sent.state == IoState::WantRead ? POLLIN : POLLOUT, transferDeadline(m_response))) return -1;
        }
    }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = m_connection.clientAddress();
    port = m_connection.clientPort();
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    ip.clear();
    port = 0;
    if (::getsockname(m_connection.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) == 0) {
        ip = host;
        port = std::atoi(service);
    }
}

}  // namespace server
