/*
 * Drives one client connection through five phases. Head completes the TLS handshake and reads the
 * request head, Worker hands the request to a handler thread, Body streams an upload into the
 * handler's consumer, Answer writes the response, and Linger drains what the client still sends
 * after a closing answer. The event loop calls advance() on readiness or a passed deadline, and
 * workDone() after each runWork(); both return a Step telling it to wait, queue the connection for
 * a worker, or close it. An upload visits the worker twice: once for the handler to return a
 * consumer, and once after the body to finish it.
 */
#include "server/http_connection.h"

#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace server {

namespace {

constexpr size_t kChunk = 64 * 1024;
// Pieces moved for one connection before the loop turns to the others.
constexpr int kPiecesPerTurn = 16;
// How long the client may still send after the last answer before the connection ends.
constexpr auto kLinger = std::chrono::seconds(2);
// ... and how much of it is read: a large body left unread is cut off instead.
constexpr size_t kLingerMostBytes = 256 * 1024;
// A request is served within this on a quick connection; a connection that
// waits on its client longer counts against the client's share.
constexpr auto kQuickRequest = std::chrono::seconds(1);

// SSL_ERROR_SYSCALL with a zero return is a peer that closed without close_notify, treated as an
// ordinary close; callers clear the error queue first because SSL_get_error consults it.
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

// errno is read right after the call; EAGAIN is reported as WantRead, and writeSome relabels it.
IoResult socketResult(ssize_t returned) {
    if (returned > 0) return {IoState::Progress, static_cast<size_t>(returned)};
    if (returned == 0) return {IoState::Closed, 0};
    return {(errno == EAGAIN || errno == EWOULDBLOCK) ? IoState::WantRead : IoState::Failed, 0};
}

bool waiting(IoState state) { return state == IoState::WantRead || state == IoState::WantWrite; }

// Codes not listed get a phrase by class: 201 gives "OK", 429 "Bad Request" and 502 "Server
// Error".
const char* reasonPhrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 416: return "Range Not Satisfiable";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Server Error";
    }
}

// beginAnswer writes Content-Length and Connection itself, so a handler's own framing headers are
// dropped and cannot contradict it.
bool isFramingHeader(const std::string& name) {
    return equalsIgnoringCase(name, "Content-Length") || equalsIgnoringCase(name, "Connection") ||
           equalsIgnoringCase(name, "Transfer-Encoding");
}

}  // namespace

// Counts non-empty lines until the first empty one, and blank lines before the request line are
// passed over. Only newlines inside the first maxHeaderBytes count, and the request line is
// allowed on top of maxHeaderLines. Example: "GET / HTTP/1.1\r\nHost: a\r\n\r\n" holds two lines
// and gives Complete with length 27, which includes the final newline.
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
    // With no terminator found, as many bytes as the limit already means too large; fewer means
    // keep reading.
    return {received.size() >= limits.maxHeaderBytes ? HeadState::TooLarge : HeadState::Incomplete, 0};
}

HttpConnection::HttpConnection(core::UniqueFd socket, UniqueSsl tls, std::string clientAddress, int clientPort,
                               const HttpLimits& limits, Clock::time_point now)
    : m_socket(std::move(socket)),
      m_tls(std::move(tls)),
      m_clientAddress(std::move(clientAddress)),
      m_clientPort(clientPort),
      m_limits(limits),
      m_handshakeDone(!m_tls) {
    enterPhase(Phase::Head, now);
    m_deadline = now + m_limits.headerTimeout;  // the TLS handshake counts as part of the head
}

HttpConnection::~HttpConnection() {
    // beginLinger has already sent close_notify, and nothing is sent before the handshake
    // finished.
    if (m_tls && m_handshakeDone && m_phase != Phase::Linger) {
        ERR_clear_error();
        SSL_shutdown(m_tls.get());  // one try: the socket does not block
    }
}

// One direction at a time: over TLS a read may need POLLOUT, which m_wantsWrite records.
short HttpConnection::wantedEvents() const {
    if (m_phase == Phase::Worker) return 0;
    return m_wantsWrite ? POLLOUT : POLLIN;
}

// The Head case is one flagged m_idle, which waitForNextRequest sets when nothing of the next
// request has arrived yet.
bool HttpConnection::idle() const { return (m_phase == Phase::Head && m_idle) || m_phase == Phase::Linger; }

// A connection in Head, Body or Answer counts once its phase has lasted kQuickRequest. An answer
// streaming for 3 s counts, a Head phase begun 200 ms ago does not, and a connection held by a
// worker never does.
bool HttpConnection::holdsItsShare(Clock::time_point now) const {
    return idle() || (m_phase != Phase::Worker && now - m_phaseStart >= kQuickRequest);
}

// Answer starts out wanting to write and every other phase to read; a Worker phase has no
// deadline, so no sweep times out a running handler.
void HttpConnection::enterPhase(Phase phase, Clock::time_point now) {
    m_phase = phase;
    m_phaseStart = now;
    m_lastProgress = now;
    m_transferBytes = 0;
    m_wantsWrite = phase == Phase::Answer;
    m_deadline = phase == Phase::Worker ? Clock::time_point::max() : transferDeadline();
}

// Example: with idleTimeout 30 s, transferGrace 10 s and minTransferRate 1000 bytes per second,
// 5000 bytes moved with the last progress 12 s into the phase give a stall bound of 42 s and a
// rate bound of 10 + 5 = 15 s, so the deadline falls 15 s after the phase start.
Clock::time_point HttpConnection::transferDeadline() const {
    // Stalls are tolerated up to the idle timeout; beyond the grace period the
    // transfer must also keep the minimum average rate since it started.
    Clock::time_point deadline = m_lastProgress + m_limits.idleTimeout;
    if (m_limits.minTransferRate > 0) {
        const auto earned = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
            static_cast<double>(m_transferBytes) / static_cast<double>(m_limits.minTransferRate)));
        deadline = std::min(deadline, m_phaseStart + m_limits.transferGrace + earned);
    }
    return deadline;
}

void HttpConnection::moved(size_t bytes, Clock::time_point now) {
    m_transferBytes += bytes;
    m_lastProgress = now;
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
        // SSL_read takes an int, so the length is clamped to 1 GiB.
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
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE, hence Failed, instead of a
        // SIGPIPE.
        const ssize_t sent = ::send(m_socket.get(), data, length, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        IoResult result = socketResult(sent);
        if (result.state == IoState::WantRead) result.state = IoState::WantWrite;
        return result;
    }
}

HttpConnection::Step HttpConnection::advance(Clock::time_point now) {
    switch (m_phase) {
    case Phase::Head: return advanceHead(now);
    case Phase::Body: return advanceBody(now);
    case Phase::Answer: return advanceAnswer(now);
    case Phase::Linger: return advanceLinger(now);
    case Phase::Worker: break;
    }
    return Step::Wait;
}

// The handshake goes first, and once it completes reading follows in the same call; `state` keeps
// the last I/O outcome for the checks below.
HttpConnection::Step HttpConnection::advanceHead(Clock::time_point now) {
    IoState state = IoState::WantRead;
    if (!m_handshakeDone) state = handshake().state;
    if (m_handshakeDone) {
        // A head is read whole or refused: at most one byte more than its limit is held.
        char chunk[16384];
        const size_t most = m_limits.maxHeaderBytes + 1;
        while (m_input.size() < most) {
            const IoResult got = readSome(chunk, std::min(sizeof chunk, most - m_input.size()));
            state = got.state;
            if (state != IoState::Progress) break;
            m_input.append(chunk, got.bytes);
        }
    }
    // The first byte of a kept-alive request ends idleness and restarts the header timeout, so
    // keepAliveTimeout bounds only the wait for that byte.
    if (m_idle && !m_input.empty()) {
        m_idle = false;
        m_phaseStart = now;
        m_deadline = now + m_limits.headerTimeout;
    }
    // A complete head is served even when the same read saw the peer close.
    const HeadScan head = scanRequestHead(m_input, m_limits);
    if (head.state == HeadState::Complete) return takeHead(head.length, now);
    if (head.state == HeadState::TooLarge) {
        std::fprintf(stderr, "%s refused: request head above %zu bytes or %zu lines\n", m_clientAddress.c_str(),
                     m_limits.maxHeaderBytes, m_limits.maxHeaderLines);
        return answerAtOnce(431, "Request header too large", now);
    }
    if (state == IoState::Closed || state == IoState::Failed) return Step::Close;
    m_wantsWrite = state == IoState::WantWrite;
    if (now >= m_deadline) {
        // A silent kept-alive connection or an unfinished handshake is closed without an answer,
        // while a partial head gets 408.
        if (m_idle || !m_handshakeDone) return Step::Close;
        return answerAtOnce(408, "Request timeout", now);
    }
    return Step::Wait;
}

// The head is parsed before it is erased; any bytes after it stay in m_input as the start of the
// body or of a pipelined request.
HttpConnection::Step HttpConnection::takeHead(size_t headLength, Clock::time_point now) {
    m_request = httplib::Request{};
    m_response = httplib::Response{};
    m_consumer.reset();
    m_head = parseRequestHead(std::string_view(m_input).substr(0, headLength), m_request);
    m_input.erase(0, headLength);
    m_request.remote_addr = m_clientAddress;
    m_request.remote_port = m_clientPort;
    m_requestStart = now;
    m_bodyLeft = m_head.contentLength.value_or(0);
    m_bodyComplete = false;
    m_bodyCutOff = false;
    if (!m_head.sound()) {
        std::fprintf(stderr, "%s refused: %s\n", m_clientAddress.c_str(), m_head.problem.c_str());
        // answerAtOnce always closes, so a refused head never leaves bytes to be misread as the
        // next request.
        return answerAtOnce(400, "Bad request", now);
    }
    // A body of unknown length is never read; an upload must say its length.
    if (m_head.chunked && m_request.method == "PUT") return answerAtOnce(411, "Length required", now);
    // Other chunked requests do reach the handler, but runWork ends any consumer at once with
    // finish(false), and workDone closes after the answer.
    enterPhase(Phase::Worker, now);
    return Step::ToWorker;
}

// The first call runs onRequestHead and the handler. When the handler returns a consumer with body
// still to come, it returns without logging; the second call, after the body phase, calls finish()
// with whether the whole body arrived. The logged time runs from the head's arrival, so it
// includes the body.
void HttpConnection::runWork(const RequestHandler& handler, const std::function<void(httplib::Request&)>& onHead,
                             const AnswerLogger& onAnswer) {
    if (m_consumer) {
        m_consumer->finish(m_bodyComplete, m_response);
        m_consumer.reset();
    } else {
        if (onHead) onHead(m_request);
        m_consumer = handler(m_request, m_response);
        if (m_consumer && m_head.chunked) {
            m_consumer->finish(false, m_response);
            m_consumer.reset();
        }
        if (m_consumer && m_bodyLeft > 0) return;  // the loop reads the body, then finish() answers
        if (m_consumer) {
            m_consumer->finish(true, m_response);
            m_consumer.reset();
        }
    }
    if (onAnswer) {
        onAnswer(m_request, m_response,
                 std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_requestStart));
    }
}

// A cut-off body is finished and logged, but the connection is closed without sending the answer.
HttpConnection::Step HttpConnection::workDone(Clock::time_point now) {
    if (m_bodyCutOff) return Step::Close;
    if (m_consumer) return beginBody(now);
    // A body left unread would be taken for the next request: the connection ends after the answer.
    const bool close = !m_head.keepAlive || !m_mayKeepAlive || m_head.chunked || m_bodyLeft > 0 ||
                       ++m_requestsServed >= m_limits.maxRequestsPerConnection;
    return beginAnswer(m_response, close, now);
}

// If the consumer refuses the early bytes, the connection goes back to the worker for
// finish(false) without reading further.
HttpConnection::Step HttpConnection::beginBody(Clock::time_point now) {
    enterPhase(Phase::Body, now);
    // Bytes that came with the head are the body's first.
    const size_t early = static_cast<size_t>(std::min<uint64_t>(m_bodyLeft, m_input.size()));
    if (early > 0) {
        const bool taken = m_consumer->take(m_input.data(), early);
        m_input.erase(0, early);
        m_bodyLeft -= early;
        moved(early, now);
        if (!taken) {
            enterPhase(Phase::Worker, now);
            return Step::ToWorker;
        }
    }
    return advanceBody(now);
}

// Each piece is at most kChunk and never goes past the declared length, so the bytes of a
// following request are not read into the body.
HttpConnection::Step HttpConnection::advanceBody(Clock::time_point now) {
    char chunk[kChunk];
    for (int piece = 0; m_bodyLeft > 0; ++piece) {
        if (piece >= kPiecesPerTurn && !m_tls) {  // TLS may hold read bytes no poll shows: read on
            m_wantsWrite = false;
            m_deadline = transferDeadline();
            // The socket still holds data and the wait is level-triggered, so the loop reports it
            // again after the other connections' turns.
            return Step::Wait;
        }
        const IoResult got = readSome(chunk, static_cast<size_t>(std::min<uint64_t>(sizeof chunk, m_bodyLeft)));
        if (waiting(got.state)) {
            m_wantsWrite = got.state == IoState::WantWrite;
            break;
        }
        // A closed or failed socket cuts the body off; the worker still calls finish(false), and
        // workDone then closes without an answer.
        if (got.state != IoState::Progress) {
            m_bodyCutOff = true;  // the consumer still keeps what came
            enterPhase(Phase::Worker, now);
            return Step::ToWorker;
        }
        m_bodyLeft -= got.bytes;
        moved(got.bytes, now);
        // A consumer that refuses a piece ends the body early; workDone answers and, when bytes
        // are left unread, closes after the answer.
        if (!m_consumer->take(chunk, got.bytes)) {
            enterPhase(Phase::Worker, now);
            return Step::ToWorker;
        }
    }
    if (m_bodyLeft == 0) {
        m_bodyComplete = true;
        enterPhase(Phase::Worker, now);
        return Step::ToWorker;
    }
    m_deadline = transferDeadline();
    if (now >= m_deadline) {
        std::fprintf(stderr, "%s dropped: request body too slow\n", m_clientAddress.c_str());
        m_bodyCutOff = true;
        enterPhase(Phase::Worker, now);
        return Step::ToWorker;
    }
    return Step::Wait;
}

// `response` may be m_response itself: its body and provider are copied into m_output and
// m_provider before m_response is reset. A status below 100 is sent as 500; 204, 304 and 1xx get
// no Content-Length, and HEAD gets the length but no body.
HttpConnection::Step HttpConnection::beginAnswer(const httplib::Response& response, bool close,
                                                 Clock::time_point now) {
    const int status = response.status < 100 ? 500 : response.status;
    const bool headOnly = m_request.method == "HEAD";
    const bool noContent = status == 304 || status == 204 || status < 200;
    const size_t length = response.content_provider_ ? response.content_length_ : response.body.size();
    m_output = "HTTP/1.1 " + std::to_string(status) + " " + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : response.headers) {
        if (!isFramingHeader(name)) m_output += name + ": " + value + "\r\n";
    }
    if (!noContent) m_output += "Content-Length: " + std::to_string(length) + "\r\n";
    if (close) {
        m_output += "Connection: close\r\n";
    } else if (m_request.version == "HTTP/1.0") {
        m_output += "Connection: keep-alive\r\n";
    }
    m_output += "\r\n";
    m_outputSent = 0;
    m_provider = nullptr;
    m_providerOffset = 0;
    m_providerLength = 0;
    if (!headOnly && !noContent) {
        if (response.content_provider_) {
            m_provider = response.content_provider_;
            m_providerLength = length;
        } else {
            m_output += response.body;
        }
    }
    m_closeAfterAnswer = close;
    m_response = httplib::Response{};
    enterPhase(Phase::Answer, now);
    return advanceAnswer(now);
}

// Always closes after the answer, so whatever the client sent after the refused request is never
// parsed.
HttpConnection::Step HttpConnection::answerAtOnce(int status, std::string_view text, Clock::time_point now) {
    httplib::Response response;
    response.status = status;
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(std::string(text) + "\n", "text/plain; charset=utf-8");
    return beginAnswer(response, true, now);
}

// Called only with m_output empty, so its size afterwards is what the provider wrote, which may be
// less than asked for. A provider that fails or writes nothing returns false; otherwise the answer
// would never finish.
bool HttpConnection::refillOutput() {
    httplib::DataSink sink;
    sink.write = [this](const char* data, size_t length) {
        m_output.append(data, length);
        return true;
    };
    sink.is_writable = [] { return true; };
    sink.done = [] {};
    const size_t wanted = std::min(kChunk, m_providerLength - m_providerOffset);
    if (!m_provider(m_providerOffset, wanted, sink) || m_output.empty()) return false;
    m_providerOffset += m_output.size();
    return true;
}

// m_providerLength is 0 for a plain body, so the answer is done once m_output is sent; with a
// provider, sent output is refilled until the offset reaches the declared length.
HttpConnection::Step HttpConnection::advanceAnswer(Clock::time_point now) {
    for (int piece = 0; piece < kPiecesPerTurn; ++piece) {
        if (m_outputSent == m_output.size()) {
            m_output.clear();
            m_outputSent = 0;
            if (m_providerOffset >= m_providerLength) {
                m_provider = nullptr;
                m_request = httplib::Request{};
                return m_closeAfterAnswer ? beginLinger(now) : waitForNextRequest(now);
            }
            if (!refillOutput()) return Step::Close;  // the file cannot be read: the answer cannot be completed
        }
        const IoResult sent = writeSome(m_output.data() + m_outputSent, m_output.size() - m_outputSent);
        if (waiting(sent.state)) {
            m_wantsWrite = sent.state == IoState::WantWrite;
            break;
        }
        if (sent.state != IoState::Progress) return Step::Close;
        m_outputSent += sent.bytes;
        moved(sent.bytes, now);
        // Stays watched for writing, so the loop resumes the answer when the socket takes more.
        m_wantsWrite = true;
    }
    m_deadline = transferDeadline();
    if (now >= m_deadline) {
        std::fprintf(stderr, "%s dropped: answer taken too slowly\n", m_clientAddress.c_str());
        return Step::Close;
    }
    return Step::Wait;
}

HttpConnection::Step HttpConnection::waitForNextRequest(Clock::time_point now) {
    enterPhase(Phase::Head, now);
    // Bytes left over from pipelining mean the next head has begun, so the header timeout applies
    // instead of keepAliveTimeout.
    m_idle = m_input.empty();
    m_deadline = now + (m_idle ? m_limits.keepAliveTimeout : m_limits.headerTimeout);
    // A pipelined request may be complete already, and TLS may hold bytes no poll shows.
    return advanceHead(now);
}

// close_notify and the write half-close tell the client the answer is whole, while reading goes
// on, because closing a TCP socket with unread data can send a reset that destroys the answer
// before the client reads it.
HttpConnection::Step HttpConnection::beginLinger(Clock::time_point now) {
    if (m_tls && m_handshakeDone) {
        ERR_clear_error();
        SSL_shutdown(m_tls.get());
    }
    ::shutdown(m_socket.get(), SHUT_WR);
    enterPhase(Phase::Linger, now);
    m_input.clear();
    m_deadline = now + kLinger;
    return advanceLinger(now);
}

// Discards what arrives until the client closes, an error occurs, kLingerMostBytes is passed or
// kLinger runs out; enterPhase reset m_transferBytes, so only bytes received while lingering
// count.
HttpConnection::Step HttpConnection::advanceLinger(Clock::time_point now) {
    char chunk[16384];
    for (int piece = 0; piece < kPiecesPerTurn; ++piece) {
        const IoResult got = readSome(chunk, sizeof chunk);
        if (got.state == IoState::Progress) {
            moved(got.bytes, now);
            if (m_transferBytes > kLingerMostBytes) return Step::Close;
            continue;
        }
        if (!waiting(got.state)) return Step::Close;
        m_wantsWrite = got.state == IoState::WantWrite;
        break;
    }
    return now >= m_deadline ? Step::Close : Step::Wait;
}

}  // namespace server
