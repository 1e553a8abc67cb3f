#include "server/guarded_http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

constexpr std::string_view kHeadTooLarge =
    "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
constexpr int kLingerMillis = 10;  // a worker's wait for the next request on its connection
constexpr std::string_view kHeadTooSlow = "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

std::string numericAddress(const sockaddr_storage& address, socklen_t length, int& port) {
    char host[NI_MAXHOST] = "";
    char service[NI_MAXSERV] = "";
    port = 0;
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, service,
                      sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "unknown";
    }
    port = std::atoi(service);
    std::string text = host;
    // An IPv4 client on a dual-stack socket counts as the IPv4 address it is.
    if (text.starts_with("::ffff:") && text.find('.') != std::string::npos) text.erase(0, 7);
    return text;
}

int pollMillis(Clock::time_point until) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
}

void wakeUp(int eventFd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

}  // namespace

GuardedHttpServer::GuardedHttpServer(const HttpLimits& limits, int threads)
    : m_limits(limits), m_threads(std::max(1, threads)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    keep_alive_timeout_sec_ = static_cast<time_t>(m_limits.keepAliveTimeout.count());
    keep_alive_max_count_ = static_cast<size_t>(std::max(1, m_limits.maxRequestsPerConnection));
}

GuardedHttpServer::~GuardedHttpServer() { stopServing(); }

bool GuardedHttpServer::useTls(const std::filesystem::path& certificate, const std::filesystem::path& key,
                               std::string& error) {
    std::unique_ptr<SSL_CTX, SslContextDeleter> context(SSL_CTX_new(TLS_server_method()));
    if (!context || SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_use_certificate_chain_file(context.get(), certificate.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(context.get()) != 1) {
        char reason[256] = "";
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        error = "cannot load the TLS certificate " + certificate.string() + " and key " + key.string() + ": " + reason;
        return false;
    }
    // Writes may go out in parts, and retries come from a buffer that may have moved.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_options(context.get(), SSL_OP_NO_RENEGOTIATION);
    m_tls = std::move(context);
    return true;
}

int GuardedHttpServer::listenOn(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int status = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); status != 0) {
        error = "cannot listen on " + address + ":" + service + ": " + ::gai_strerror(status);
        return -1;
    }
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owner(found, ::freeaddrinfo);
    for (const addrinfo* candidate = found; candidate; candidate = candidate->ai_next) {
        core::UniqueFd socket(
            ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, candidate->ai_protocol));
        if (!socket.valid()) continue;
        // SO_REUSEADDR lets a restarted server bind at once; SO_REUSEPORT is
        // never set, so a second server on the same port fails to bind.
        const int yes = 1;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(socket.get(), candidate->ai_addr, candidate->ai_addrlen) != 0 || ::listen(socket.get(), SOMAXCONN) != 0) {
            error = "cannot listen on " + address + ":" + service + ": " + std::strerror(errno);
            continue;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &length);
        int boundPort = 0;
        numericAddress(bound, length, boundPort);
        m_listener = std::move(socket);
        svr_sock_ = m_listener.get();  // the library's "not shutting down" sign while it writes answers
        return boundPort;
    }
    if (error.empty()) error = "cannot listen on " + address + ":" + service;
    return -1;
}

void GuardedHttpServer::serve() {
    if (!m_listener.valid() || !m_wake.valid()) return;
    for (int i = 0; i < m_threads; ++i) m_workers.emplace_back([this] { workerLoop(); });
    receptionLoop();
    {
        std::lock_guard lock(m_queueMutex);
        m_queueClosed = true;
    }
    m_queueChanged.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    std::lock_guard lock(m_queueMutex);
    m_ready.clear();
    m_returned.clear();
}

void GuardedHttpServer::stopServing() {
    if (m_stopping.exchange(true)) return;
    svr_sock_ = INVALID_SOCKET;  // answers being written stop at their next piece
    if (m_wake.valid()) wakeUp(m_wake.get());
}

bool GuardedHttpServer::admitClient(const std::string& address) {
    std::lock_guard lock(m_clientsMutex);
    int& count = m_clients[address];
    if (m_open >= m_limits.maxConnections ||
        (m_limits.maxConnectionsPerClient > 0 && count >= m_limits.maxConnectionsPerClient)) {
        if (count == 0) m_clients.erase(address);
        return false;
    }
    ++count;
    ++m_open;
    return true;
}

void GuardedHttpServer::releaseClient(const std::string& address) {
    std::lock_guard lock(m_clientsMutex);
    --m_open;
    if (const auto found = m_clients.find(address); found != m_clients.end() && --found->second <= 0) {
        m_clients.erase(found);
    }
}

bool GuardedHttpServer::closeIdleOf(const std::string& address, std::vector<ConnectionPtr>& waiting) {
    const auto idle = std::find_if(waiting.begin(), waiting.end(), [&address](const ConnectionPtr& connection) {
        return connection->idle && connection->clientAddress() == address;
    });
    if (idle == waiting.end()) return false;
    waiting.erase(idle);  // its end gives the address's slot back
    return true;
}

void GuardedHttpServer::acceptAll(std::vector<ConnectionPtr>& waiting) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        core::UniqueFd socket(::accept4(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length,
                                        SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            // Out of descriptors: the listener stays readable, so leave it alone for a moment.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                m_acceptPausedUntil = Clock::now() + std::chrono::milliseconds(200);
            }
            return;
        }
        int port = 0;
        std::string client = numericAddress(address, length, port);
        // An address that holds its share already may open a connection in
        // place of an idle one: browsers keep the connections of pages they
        // have left open for a while (one set per sandboxed gallery), and
        // those must not lock the visitor out. Otherwise it is closed at once.
        if (!admitClient(client) && !(closeIdleOf(client, waiting) && admitClient(client))) continue;
        const int yes = 1;
        ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        UniqueSsl tls;
        if (m_tls) {
            tls.reset(SSL_new(m_tls.get()));
            if (!tls || SSL_set_fd(tls.get(), socket.get()) != 1) {
                releaseClient(client);
                continue;
            }
            SSL_set_accept_state(tls.get());
        }
        auto connection = std::make_unique<HttpConnection>(std::move(socket), std::move(tls), client, port,
                                                           [this, client] { releaseClient(client); });
        connection->deadline = Clock::now() + m_limits.headerTimeout;  // the handshake counts as part of the head
        connection->idle = false;
        waiting.push_back(std::move(connection));
    }
}

GuardedHttpServer::Next GuardedHttpServer::advance(HttpConnection& connection) {
    const auto now = Clock::now();
    IoState state = IoState::WantRead;
    if (!connection.handshakeDone()) state = connection.handshake().state;
    if (connection.handshakeDone()) state = connection.receiveAvailable(m_limits.maxHeaderBytes + 1);
    if (connection.idle && !connection.unread().empty()) {
        connection.idle = false;
        connection.deadline = now + m_limits.headerTimeout;
    }
    const HeadScan head = scanRequestHead(connection.unread(), m_limits);
    if (head.state == HeadState::Complete) return Next::Dispatch;
    if (head.state == HeadState::TooLarge) {
        std::fprintf(stderr, "%s refused: request head above %zu bytes or %zu lines\n",
                     connection.clientAddress().c_str(), m_limits.maxHeaderBytes, m_limits.maxHeaderLines);
        connection.sendAndForget(kHeadTooLarge);
        return Next::Drop;
    }
    if (state == IoState::Closed || state == IoState::Failed) return Next::Drop;
    connection.wantsWrite = state == IoState::WantWrite;
    if (now >= connection.deadline) {
        if (!connection.idle) connection.sendAndForget(kHeadTooSlow);
        return Next::Drop;
    }
    return Next::Wait;
}

void GuardedHttpServer::takeBack(std::vector<ConnectionPtr>& waiting) {
    std::vector<ConnectionPtr> returned;
    {
        std::lock_guard lock(m_queueMutex);
        returned.swap(m_returned);
    }
    for (ConnectionPtr& connection : returned) {
        connection->dropConsumed();
        connection->idle = connection->received.empty();
        connection->deadline = Clock::now() + (connection->idle ? m_limits.keepAliveTimeout : m_limits.headerTimeout);
        connection->wantsWrite = false;
        // TLS may hold decrypted bytes of the next request, which no poll would show.
        if (connection->tlsHoldsData()) connection->receiveAvailable(m_limits.maxHeaderBytes + 1);
        if (!connection->received.empty()) connection->idle = false;
        // A pipelined request may be complete already.
        if (scanRequestHead(connection->unread(), m_limits).state == HeadState::Complete) {
            dispatch(std::move(connection));
        } else {
            waiting.push_back(std::move(connection));
        }
    }
}

void GuardedHttpServer::receptionLoop() {
    std::vector<ConnectionPtr> waiting;
    std::vector<pollfd> polled;
    while (!m_stopping) {
        takeBack(waiting);
        polled.clear();
        polled.push_back({m_wake.get(), POLLIN, 0});
        polled.push_back({m_listener.get(), static_cast<short>(Clock::now() < m_acceptPausedUntil ? 0 : POLLIN), 0});
        Clock::time_point wakeBy = Clock::now() + std::chrono::seconds(1);
        for (const ConnectionPtr& connection : waiting) {
            polled.push_back({connection->fd(), static_cast<short>(connection->wantsWrite ? POLLOUT : POLLIN), 0});
            wakeBy = std::min(wakeBy, connection->deadline);
        }
        if (::poll(polled.data(), polled.size(), pollMillis(wakeBy)) < 0 && errno != EINTR) break;
        if (polled[0].revents) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &count, sizeof count);
        }
        // The waiting connections first: the poll entries from the third on match them.
        advanceWaiting(waiting, polled);
        if (polled[1].revents) acceptAll(waiting);
    }
    m_listener.reset();
}

void GuardedHttpServer::advanceWaiting(std::vector<ConnectionPtr>& waiting, const std::vector<pollfd>& polled) {
    const auto now = Clock::now();
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (polled[i + 2].revents == 0 && now < waiting[i]->deadline) continue;
        const Next next = advance(*waiting[i]);
        if (next == Next::Dispatch) dispatch(std::move(waiting[i]));
        if (next == Next::Drop) waiting[i].reset();
    }
    std::erase_if(waiting, [](const ConnectionPtr& connection) { return !connection; });
}

void GuardedHttpServer::dispatch(ConnectionPtr connection) {
    {
        std::lock_guard lock(m_queueMutex);
        m_ready.push_back(std::move(connection));
    }
    m_queueChanged.notify_one();
}

void GuardedHttpServer::workerLoop() {
    for (;;) {
        ConnectionPtr connection;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return !m_ready.empty() || m_queueClosed; });
            if (m_ready.empty()) return;
            connection = std::move(m_ready.front());
            m_ready.pop_front();
        }
        if (!m_stopping) serveRequest(std::move(connection));
    }
}

bool GuardedHttpServer::serveOne(HttpConnection& connection) {
    ConnectionStream stream(connection, m_limits, m_stopping, connection.deadline);
    const bool closeAfter = m_stopping || ++connection.requestsServed >= m_limits.maxRequestsPerConnection;
    bool closedByClient = false;
    bool bodyRefused = false;
    bool bodyLeftUnread = false;
    unsigned long long declaredBody = 0;
    const bool answered = process_request(stream, closeAfter, closedByClient, [&](httplib::Request& request) {
        stream.startBody();
        // Only uploads (PUT) are read as a stream; the library would read any
        // other request's body into memory whole, so such a body is not read
        // at all and the connection ends after the answer.
        if (request.method != "PUT" &&
            (request.has_header("Transfer-Encoding") ||
             (request.has_header("Content-Length") && request.get_header_value("Content-Length") != "0"))) {
            request.headers.erase("Content-Length");
            request.headers.erase("Transfer-Encoding");
            bodyRefused = true;
        }
        // A chunked body's end is not known here; a handler that answers without reading the body leaves it in the way.
        bodyLeftUnread = request.has_header("Transfer-Encoding");
        declaredBody = std::strtoull(request.get_header_value("Content-Length").c_str(), nullptr, 10);
        if (onRequestHead) onRequestHead(request);
    });
    // What a handler left unread of a body would be taken for the next request: end the connection instead.
    bodyLeftUnread = bodyLeftUnread || stream.bodyBytes() < declaredBody;
    return answered && !closeAfter && !closedByClient && !bodyRefused && !bodyLeftUnread && !m_stopping;
}

bool GuardedHttpServer::nextHeadArrivesAtOnce(HttpConnection& connection) {
    connection.dropConsumed();
    if (scanRequestHead(connection.unread(), m_limits).state != HeadState::Complete) {
        pollfd entry{connection.fd(), POLLIN, 0};
        if (!connection.tlsHoldsData() && ::poll(&entry, 1, kLingerMillis) <= 0) return false;
        connection.receiveAvailable(m_limits.maxHeaderBytes + 1);
        if (scanRequestHead(connection.unread(), m_limits).state != HeadState::Complete) return false;
    }
    connection.deadline = Clock::now() + m_limits.headerTimeout;
    return true;
}

void GuardedHttpServer::serveRequest(ConnectionPtr connection) {
    // A client on a kept-alive connection usually sends its next request as
    // soon as it has the answer: a head that is complete within a moment is
    // served here, which spares two thread switches; anything slower goes
    // back to reception.
    do {
        if (!serveOne(*connection)) return;
    } while (nextHeadArrivesAtOnce(*connection));
    {
        std::lock_guard lock(m_queueMutex);
        m_returned.push_back(std::move(connection));
    }
    wakeUp(m_wake.get());
}

}  // namespace server
