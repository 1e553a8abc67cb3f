/*
 * Runs one epoll loop that owns every HttpConnection, plus a pool of worker threads that only run
 * handlers. The eventfd, the listener and each connection are registered under ids 0, 1 and 2
 * upward. Each pass advances ready connections, applies what the workers finished, accepts clients
 * and times out stalled connections. Workers take (id, connection) pairs from m_ready under
 * m_queueMutex, run the handler, push the id onto m_finished and write the eventfd so the loop
 * resumes that connection.
 */
#include "server/guarded_http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace server {

namespace {

// Connection ids start at 2, so an event's u64 alone tells what became ready.
constexpr uint64_t kWakeId = 0;
constexpr uint64_t kListenerId = 1;
constexpr int kEventsPerWait = 256;
// A client address holds at most this many times its share in all, quick connections included.
constexpr int kQuickConnectionsFactor = 4;
// sweepDeadlines schedules itself no sooner than this, so many near deadlines do not force a full
// scan on every pass; apply() can still pull the sweep earlier.
constexpr auto kSweepEvery = std::chrono::milliseconds(50);

// When getnameinfo fails it returns "unknown" with port 0, so all such clients share one
// per-address count.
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

// The loop reads the counter whole, so several wake-ups before it runs cost one pass; a failed
// write is ignored.
void wakeUp(int eventFd) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(eventFd, &one, sizeof one);
}

uint32_t epollEvents(short pollEvents) {
    return (pollEvents & POLLIN ? EPOLLIN : 0u) | (pollEvents & POLLOUT ? EPOLLOUT : 0u);
}

}  // namespace

// At least one worker is started; when eventfd fails, m_wake is invalid and serve() returns at
// once.
GuardedHttpServer::GuardedHttpServer(const HttpLimits& limits, int threads, RequestHandler handler)
    : m_limits(limits), m_threads(std::max(1, threads)), m_handler(std::move(handler)),
      m_wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

GuardedHttpServer::~GuardedHttpServer() { stopServing(); }

// The context is installed only when every step succeeded, so a failure leaves m_tls as it was.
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

// Keeps the first resolved address that binds and listens; getsockname then reports the port
// actually bound, which is how a request for port 0 learns the kernel's choice.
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
        return boundPort;
    }
    if (error.empty()) error = "cannot listen on " + address + ":" + service;
    return -1;
}

// Workers start only once the epoll set exists; the loop runs until a stop or an epoll failure.
void GuardedHttpServer::serve() {
    if (!m_listener.valid() || !m_wake.valid()) return;
    const core::UniqueFd epoll(::epoll_create1(EPOLL_CLOEXEC));
    if (!epoll.valid()) return;
    epoll_event wake{EPOLLIN, {.u64 = kWakeId}};
    ::epoll_ctl(epoll.get(), EPOLL_CTL_ADD, m_wake.get(), &wake);
    for (int i = 0; i < m_threads; ++i) m_workers.emplace_back([this] { workerLoop(); });
    loop(epoll.get());
    {
        // The queue is closed under the mutex, so a worker cannot test the predicate and then miss
        // the notification.
        std::lock_guard lock(m_queueMutex);
        m_queueClosed = true;
    }
    m_queueChanged.notify_all();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    // Connections are destroyed only after every worker has joined, because m_ready held raw
    // pointers into m_connections.
    std::lock_guard lock(m_queueMutex);
    m_ready.clear();
    m_finished.clear();
    m_connections.clear();
    m_perAddress.clear();
    m_listener.reset();
}

// exchange makes repeated calls no-ops; the eventfd write ends a blocking epoll_wait so the loop
// sees m_stopping.
void GuardedHttpServer::stopServing() {
    if (m_stopping.exchange(true)) return;
    if (m_wake.valid()) wakeUp(m_wake.get());
}

void GuardedHttpServer::loop(int epoll) {
    epoll_event events[kEventsPerWait];
    while (!m_stopping) {
        auto now = Clock::now();
        // The listener is left alone for a moment when descriptors ran out: it stays readable.
        const bool acceptNow = now >= m_acceptPausedUntil;
        // The listener starts unwatched and the pause starts at the epoch, so the first pass adds
        // it; after that it is touched only when the decision flips.
        if (acceptNow != m_listenerWatched) {
            epoll_event listener{EPOLLIN, {.u64 = kListenerId}};
            ::epoll_ctl(epoll, acceptNow ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, m_listener.get(), &listener);
            m_listenerWatched = acceptNow;
        }
        // Sleep at most one second, until the next sweep, or until the accept pause ends; max with
        // `now` turns a sweep time already past into a zero wait.
        Clock::time_point wakeBy = std::min(now + std::chrono::seconds(1), std::max(m_nextSweep, now));
        if (!acceptNow) wakeBy = std::min(wakeBy, m_acceptPausedUntil);
        // The extra millisecond rounds up: with 0.4 ms left the cast gives 0, and the loop would
        // spin on zero timeouts until the deadline passed.
        const auto waitMillis = std::chrono::duration_cast<std::chrono::milliseconds>(wakeBy - now).count() + 1;
        const int count = ::epoll_wait(epoll, events, kEventsPerWait, static_cast<int>(waitMillis));
        // EINTR leaves count at -1 and the loop goes round; any other failure ends serving.
        if (count < 0 && errno != EINTR) break;
        now = Clock::now();
        bool accept = false;
        for (int i = 0; i < count; ++i) {
            const uint64_t id = events[i].data.u64;
            if (id == kWakeId) {
                uint64_t ignored = 0;
                [[maybe_unused]] const ssize_t got = ::read(m_wake.get(), &ignored, sizeof ignored);
            } else if (id == kListenerId) {
                accept = true;
            } else if (const auto found = m_connections.find(id); found != m_connections.end()) {
                apply(epoll, id, found->second.connection->advance(now));
            }
        }
        // Finished work is applied before new clients are admitted, and acceptAll runs once per
        // pass however many listener events came.
        takeFinished(epoll, now);
        if (accept) acceptAll(epoll, now);
        if (now >= m_nextSweep) sweepDeadlines(epoll, now);
    }
}

// Registration is reconciled before acting: Wait watches what the connection asks for, and
// ToWorker or Close unregister it, with ADD, MOD or DEL chosen by what was registered.
void GuardedHttpServer::apply(int epoll, uint64_t id, Step step) {
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    Entry& entry = found->second;
    HttpConnection& connection = *entry.connection;
    const uint32_t wanted = step == Step::Wait ? epollEvents(connection.wantedEvents()) : 0;
    if (wanted != entry.watched) {
        epoll_event event{wanted, {.u64 = id}};
        // While a worker has the request nothing is watched: a hang-up would be reported over and over.
        const int operation = wanted == 0 ? EPOLL_CTL_DEL : entry.watched == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
        ::epoll_ctl(epoll, operation, connection.fd(), &event);
        entry.watched = wanted;
    }
    switch (step) {
    // The loop's wait then ends in time for the sweep that times this connection out.
    case Step::Wait: m_nextSweep = std::min(m_nextSweep, connection.deadline()); break;
    case Step::ToWorker: {
        {
            std::lock_guard lock(m_queueMutex);
            m_ready.emplace_back(id, &connection);
        }
        m_queueChanged.notify_one();
        break;
    }
    case Step::Close: close(id); break;
    }
}

// The key is dropped at zero, so m_perAddress holds only addresses with open connections; erasing
// the entry destroys the connection, which owns the socket.
void GuardedHttpServer::close(uint64_t id) {
    const auto found = m_connections.find(id);
    if (found == m_connections.end()) return;
    const auto counted = m_perAddress.find(found->second.connection->clientAddress());
    if (counted != m_perAddress.end() && --counted->second <= 0) m_perAddress.erase(counted);
    m_connections.erase(found);  // closing the socket takes it out of epoll
}

// Due ids are collected first because apply() may erase from m_connections; each due connection's
// advance() decides what its timeout means in its phase.
void GuardedHttpServer::sweepDeadlines(int epoll, Clock::time_point now) {
    std::vector<uint64_t> due;
    Clock::time_point next = Clock::time_point::max();
    for (const auto& [id, entry] : m_connections) {
        if (entry.connection->deadline() <= now) {
            due.push_back(id);
        } else {
            next = std::min(next, entry.connection->deadline());
        }
    }
    // Example: deadlines at now+10 ms and now+3 s put the next sweep at now+50 ms.
    m_nextSweep = std::max(next, now + kSweepEvery);
    for (const uint64_t id : due) {
        const auto found = m_connections.find(id);
        if (found != m_connections.end()) apply(epoll, id, found->second.connection->advance(now));
    }
}

// Workers wait only for the swap; workDone() then chooses between reading the body, answering and
// closing.
void GuardedHttpServer::takeFinished(int epoll, Clock::time_point now) {
    std::vector<uint64_t> finished;
    {
        std::lock_guard lock(m_queueMutex);
        finished.swap(m_finished);
    }
    for (const uint64_t id : finished) {
        const auto found = m_connections.find(id);
        if (found != m_connections.end()) apply(epoll, id, found->second.connection->workDone(now));
    }
}

// Ids start at 2, so an `oldest` of 0 means no idle connection qualified.
bool GuardedHttpServer::closeOldestIdle(const std::string& address) {
    uint64_t oldest = 0;
    Clock::time_point since = Clock::time_point::max();
    for (const auto& [id, entry] : m_connections) {
        const HttpConnection& connection = *entry.connection;
        if (connection.idle() && (address.empty() || connection.clientAddress() == address) &&
            connection.phaseStart() < since) {
            oldest = id;
            since = connection.phaseStart();
        }
    }
    if (oldest == 0) return false;
    close(oldest);
    return true;
}

bool GuardedHttpServer::closeSlowOfHeaviest(const std::string& address, Clock::time_point now) {
    const auto heaviest = std::max_element(m_perAddress.begin(), m_perAddress.end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
    const auto own = m_perAddress.find(address);
    // Evicts only when the heaviest address holds at least two more. With heaviest 5 and own 4
    // nothing is evicted; with own 3 both end at 4 once the new connection opens, so the newcomer
    // never ends ahead.
    if (heaviest == m_perAddress.end() || heaviest->second <= (own == m_perAddress.end() ? 0 : own->second) + 1) {
        return false;
    }
    uint64_t oldest = 0;
    Clock::time_point since = Clock::time_point::max();
    for (const auto& [id, entry] : m_connections) {
        const HttpConnection& connection = *entry.connection;
        // Only a connection that is idle or slow is taken; one served quickly or held by a worker
        // is kept.
        if (connection.clientAddress() == heaviest->first && connection.holdsItsShare(now) &&
            connection.phaseStart() < since) {
            oldest = id;
            since = connection.phaseStart();
        }
    }
    if (oldest == 0) return false;
    std::fprintf(stderr, "%s dropped: room for a connection of another address\n", heaviest->first.c_str());
    close(oldest);
    return true;
}

// With share 6, an address at its share is still admitted while fewer than 6 of its connections
// are idle or slow and it has under 24 open; otherwise one of its own idle connections must close
// first.
bool GuardedHttpServer::admit(const std::string& address, Clock::time_point now) {
    const int share = m_limits.maxConnectionsPerClient;
    // A share of 0 or less turns the per-address check off.
    if (share > 0) {
        const auto counted = m_perAddress.find(address);
        const int open = counted == m_perAddress.end() ? 0 : counted->second;
        if (open >= share) {
            const int holding = static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(), [&](const auto& e) {
                return e.second.connection->clientAddress() == address && e.second.connection->holdsItsShare(now);
            }));
            // Browsers keep the connections of pages they have left open for a
            // while (one set per sandboxed gallery): those give way first.
            if ((holding >= share || open >= share * kQuickConnectionsFactor) && !closeOldestIdle(address)) {
                return false;
            }
        }
    }
    if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) {
        // Closing one connection frees exactly the slot the new one takes; an idle one anywhere
        // goes before a slow one of the heaviest address.
        return closeOldestIdle({}) || closeSlowOfHeaviest(address, now);
    }
    return true;
}

void GuardedHttpServer::acceptAll(int epoll, Clock::time_point now) {
    for (;;) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        core::UniqueFd socket(::accept4(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &length,
                                        SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!socket.valid()) {
            // When descriptors or memory run out the listener stays readable and would wake the
            // loop at once, so accepting pauses for 200 ms; other failures, such as EAGAIN, just
            // end this round.
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                std::fprintf(stderr, "galleryserver: cannot accept connections: %s\n", std::strerror(errno));
                m_acceptPausedUntil = now + std::chrono::milliseconds(200);
            }
            return;
        }
        int port = 0;
        std::string client = numericAddress(address, length, port);
        if (!admit(client, now)) continue;  // closed at once
        const int yes = 1;
        ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        UniqueSsl tls;
        if (m_tls) {
            tls.reset(SSL_new(m_tls.get()));
            // A failure here closes the socket at `continue`; the address is counted only below,
            // so there is nothing to undo.
            if (!tls || SSL_set_fd(tls.get(), socket.get()) != 1) continue;
            SSL_set_accept_state(tls.get());
        }
        // Ids only grow, so a stale id in m_finished cannot name a newer connection.
        const uint64_t id = m_nextId++;
        ++m_perAddress[client];
        m_connections.emplace(id, Entry{std::make_unique<HttpConnection>(std::move(socket), std::move(tls),
                                                                         std::move(client), port, m_limits, now)});
        // A client usually sends its request with the connection: read it at once.
        apply(epoll, id, m_connections.at(id).connection->advance(now));
    }
}

// A worker leaves only when the queue is closed and empty, and jobs still queued at a stop are
// dropped without running. The pointer is used without the lock because the loop never advances or
// closes a Worker-phase connection until its id returns through m_finished.
void GuardedHttpServer::workerLoop() {
    for (;;) {
        std::pair<uint64_t, HttpConnection*> job;
        {
            std::unique_lock lock(m_queueMutex);
            m_queueChanged.wait(lock, [this] { return !m_ready.empty() || m_queueClosed; });
            if (m_ready.empty()) return;
            job = m_ready.front();
            m_ready.pop_front();
        }
        if (m_stopping) continue;
        job.second->runWork(m_handler, onRequestHead, onAnswered);
        {
            std::lock_guard lock(m_queueMutex);
            m_finished.push_back(job.first);
        }
        wakeUp(m_wake.get());
    }
}

}  // namespace server
