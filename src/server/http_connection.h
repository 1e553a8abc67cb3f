#pragma once
// One client connection of the gallery server, plain or TLS, on a
// non-blocking socket, and the steps of the requests on it. The event loop
// drives it; nothing here waits:
//
//   Head    collects the request's head (and the TLS handshake first) until
//           the header deadline, or waits idle between requests;
//   Worker  a worker thread runs the request's handler (the loop leaves the
//           connection alone meanwhile);
//   Body    feeds a body the handler took to its consumer as it arrives,
//           held to the minimum transfer rate;
//   Answer  sends the answer as the client takes it, held to the same rate;
//   Linger  after a last answer: the sending side is shut and what the
//           client still sends is read and dropped for a moment, so that
//           the answer is not lost to a reset.
//
// Only a handler's own work holds a worker; a slow or silent client holds a
// connection slot and a little memory, nothing else.
#include "app/unique_fd.h"
#include "server/http_limits.h"
#include "server/request_head.h"

#include <httplib.h>
#include <openssl/ssl.h>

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

// Takes a request body that a handler accepted, piece by piece on the event
// loop (so a piece must be dealt with quickly: written to a file, say), then
// makes the answer on a worker once the body is complete or cut off.
class BodyConsumer {
public:
    virtual ~BodyConsumer() = default;
    // False stops the body (the answer then says why, from finish()).
    virtual bool take(const char* data, size_t length) = 0;
    virtual void finish(bool complete, httplib::Response& response) = 0;
};

// What a worker does for a request: answer it, or accept its body with a
// consumer (the answer comes from the consumer's finish()).
using RequestHandler =
    std::function<std::unique_ptr<BodyConsumer>(const httplib::Request& request, httplib::Response& response)>;

// Told of each answer made: the request, its answer, the time since its head arrived.
using AnswerLogger =
    std::function<void(const httplib::Request&, const httplib::Response&, std::chrono::milliseconds took)>;

enum class IoState { Progress, WantRead, WantWrite, Closed, Failed };

struct IoResult {
    IoState state = IoState::Failed;
    size_t bytes = 0;
};

class HttpConnection {
public:
    enum class Phase { Head, Worker, Body, Answer, Linger };
    // What the event loop does next with the connection.
    enum class Step { Wait, ToWorker, Close };

    HttpConnection(core::UniqueFd socket, UniqueSsl tls, std::string clientAddress, int clientPort,
                   const HttpLimits& limits, Clock::time_point now);
    ~HttpConnection();
    HttpConnection(const HttpConnection&) = delete;
    HttpConnection& operator=(const HttpConnection&) = delete;

    int fd() const { return m_socket.get(); }
    const std::string& clientAddress() const { return m_clientAddress; }
    Phase phase() const { return m_phase; }
    Clock::time_point deadline() const { return m_deadline; }
    // The poll events the connection waits for (none while with a worker).
    short wantedEvents() const;
    // Waiting between requests, or lingering after the last: may be closed to make room.
    bool idle() const;
    // Counts against its address's share: idle, or waiting on its client for
    // longer than a quickly served request takes.
    bool holdsItsShare(Clock::time_point now) const;
    Clock::time_point phaseStart() const { return m_phaseStart; }

    // Event loop: the socket is ready, or the deadline may have passed.
    Step advance(Clock::time_point now);
    // Event loop: the worker is done with the request (runWork has returned).
    Step workDone(Clock::time_point now);
    // Worker: runs the handler on the request's head, or the consumer's finish.
    void runWork(const RequestHandler& handler, const std::function<void(httplib::Request&)>& onHead,
                 const AnswerLogger& onAnswer);
    // The server stops: answers under way end at their next piece.
    void refuseMore() { m_mayKeepAlive = false; }

private:
    IoResult handshake();
    IoResult readSome(char* data, size_t length);
    IoResult writeSome(const char* data, size_t length);

    Step advanceHead(Clock::time_point now);
    Step advanceBody(Clock::time_point now);
    Step advanceAnswer(Clock::time_point now);
    Step advanceLinger(Clock::time_point now);
    // From a complete head in the buffer: to a worker, or a refusal.
    Step takeHead(size_t headLength, Clock::time_point now);
    Step beginBody(Clock::time_point now);
    Step beginAnswer(const httplib::Response& response, bool close, Clock::time_point now);
    // An answer made without a worker: refusals of heads and bodies.
    Step answerAtOnce(int status, std::string_view text, Clock::time_point now);
    Step waitForNextRequest(Clock::time_point now);
    Step beginLinger(Clock::time_point now);
    void enterPhase(Phase phase, Clock::time_point now);
    // When the next byte of a body or an answer must have moved at the latest.
    Clock::time_point transferDeadline() const;
    void moved(size_t bytes, Clock::time_point now);
    // Fills the output from the answer's content provider when it has run dry.
    bool refillOutput();

    core::UniqueFd m_socket;
    UniqueSsl m_tls;
    const std::string m_clientAddress;
    const int m_clientPort;
    const HttpLimits& m_limits;
    bool m_handshakeDone = false;

    Phase m_phase = Phase::Head;
    Clock::time_point m_phaseStart;
    Clock::time_point m_deadline;
    bool m_idle = false;          // Head: no byte of the next request yet
    bool m_wantsWrite = false;    // TLS needs the socket writable before it reads on
    bool m_mayKeepAlive = true;
    int m_requestsServed = 0;

    std::string m_input;          // received, not yet taken: a head, body bytes, a pipelined request
    // The request with a worker or under way.
    httplib::Request m_request;
    httplib::Response m_response;
    RequestHead m_head;
    std::unique_ptr<BodyConsumer> m_consumer;
    uint64_t m_bodyLeft = 0;
    bool m_bodyComplete = false;
    bool m_bodyCutOff = false;    // the consumer's finish runs, but the connection ends after it
    Clock::time_point m_requestStart;

    // The answer under way.
    std::string m_output;
    size_t m_outputSent = 0;
    size_t m_providerOffset = 0;
    size_t m_providerLength = 0;
    httplib::ContentProvider m_provider;
    bool m_closeAfterAnswer = false;
    size_t m_transferBytes = 0;
    Clock::time_point m_lastProgress;
};

}  // namespace server
