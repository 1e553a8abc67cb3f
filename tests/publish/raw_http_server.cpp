/*
 * Provides a single-threaded HTTP/1.1 server on the loopback address for tests. The constructor
 * binds a free port and starts serve(), which accepts one connection at a time, reads one request,
 * records it, lets the handler build the reply and then closes the connection. Recorded requests
 * are shared with the test thread under m_mutex, and RecordedRequest's accessors parse the stored
 * head text on each call.
 */
#include "raw_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace publish_test {

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char keeps bytes above 127 valid arguments for tolower.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed port asks the system for any free port, and getsockname reads back which one it
    // gave.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// Reads what is available within the time-out; false at the end of the stream.
bool readMore(int fd, std::string& into) {
    pollfd ready{fd, POLLIN, 0};
    // Waits at most 10 seconds; a time-out, an error and a closed stream all give false.
    if (::poll(&ready, 1, 10000) <= 0) return false;
    char buffer[65536];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return false;
    into.append(buffer, static_cast<size_t>(got));
    return true;
}

}  // namespace

std::string RecordedRequest::method() const { return head.substr(0, head.find(' ')); }

std::string RecordedRequest::target() const {
    const size_t start = head.find(' ') + 1;
    return head.substr(start, head.find(' ', start) - start);
}

// The search is case-insensitive and starts at "\r\n", so it skips the request line and matches
// whole names only. lower keeps the length, so positions found in `folded` also hold in `head`.
// The first match wins, and a missing header looks the same as an empty one.
std::string RecordedRequest::header(const std::string& name) const {
    const std::string wanted = "\r\n" + lower(name) + ":";
    const std::string folded = lower(head);
    const size_t at = folded.find(wanted);
    if (at == std::string::npos) return {};
    size_t start = at + wanted.size();
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

RawHttpServer::RawHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
    // serve() checks the flag after each poll of at most 50 ms, so the join waits for that poll
    // and for any connection still being handled.
    m_stopping = true;
    m_thread.join();
    ::close(m_listenFd);
}

std::string RawHttpServer::url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + target;
}

std::vector<RecordedRequest> RawHttpServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawHttpServer::serve() {
    while (!m_stopping) {
        pollfd ready{m_listenFd, POLLIN, 0};
        // The short time-out lets the loop notice m_stopping.
        if (::poll(&ready, 1, 50) <= 0) continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // Connections are handled one after another, so a slow request holds up every later one.
        handleConnection(fd);
        ::close(fd);
    }
}

void RawHttpServer::handleConnection(int fd) {
    std::string data;
    size_t headEnd = std::string::npos;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (!readMore(fd, data)) return;
    }
    RecordedRequest request;
    request.head = data.substr(0, headEnd + 4);
    // Bytes read past the blank line are already the start of the body.
    request.body = data.substr(headEnd + 4);
    const std::string lengthText = request.header("Content-Length");
    const size_t length = lengthText.empty() ? 0 : std::stoull(lengthText);
    // The read stops at Content-Length or when readMore fails, and bodyComplete then shows whether
    // the whole body arrived.
    while (request.body.size() < length && readMore(fd, request.body)) {
    }
    request.bodyComplete = request.body.size() >= length;
    request.received = std::chrono::steady_clock::now();

    int index = 0;
    {
        std::lock_guard lock(m_mutex);
        index = static_cast<int>(m_requests.size());
        // The request is recorded before the handler runs, so requests() shows it even when the
        // reply is delayed or the server hangs up.
        m_requests.push_back(request);
    }
    const ServerReply reply = m_handler(request, index);
    if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
    // hangUp closes the connection without sending any response.
    if (reply.hangUp) return;
    std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\n";
    for (const std::string& line : reply.headerLines) response += line + "\r\n";
    if (reply.streamBody) {
        // A streamed body has no Content-Length, so Connection: close and the shutdown mark where
        // it ends.
        response += "Connection: close\r\n\r\n";
        if (::send(fd, response.data(), response.size(), MSG_NOSIGNAL) < 0) return;
        reply.streamBody(fd);
        ::shutdown(fd, SHUT_WR);
        return;
    }
    response += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
    response += reply.body;
    ::send(fd, response.data(), response.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
}

// Binds a free port and closes it at once, so for now nothing listens there.
int closedPort() {
    int port = 0;
    const int fd = listenOnLoopback(port);
    ::close(fd);
    return port;
}

}  // namespace publish_test
