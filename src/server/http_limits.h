#pragma once
// What one connection may take of the server: time to send a request's
// header, the slowest transfer rate tolerated once a body or a response is
// under way, the size of a header, and how many connections one client
// address may hold. Each bound keeps a slow or hostile client from holding a
// worker thread (or memory) that other visitors need.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace server {

struct HttpLimits {
    std::chrono::seconds headerTimeout{20};     // from a request's first byte to its blank line
    std::chrono::seconds keepAliveTimeout{5};   // idle time between requests on one connection
    std::chrono::seconds transferGrace{10};     // a body or response may stall this long at first
    std::chrono::seconds idleTimeout{30};       // longest wait for the next byte of a body or response
    size_t minTransferRate = 4096;              // bytes per second, averaged, after the grace
    size_t maxHeaderBytes = 16384;              // request line and header lines together
    size_t maxHeaderLines = 100;                // header lines after the request line
    int maxConnectionsPerClient = 16;           // open connections of one address; 0: no cap
    int maxConnections = 1024;                  // open connections in all
    int maxRequestsPerConnection = 100;
};

enum class HeadState { Incomplete, Complete, TooLarge };

struct HeadScan {
    HeadState state = HeadState::Incomplete;
    size_t length = 0;  // Complete: bytes up to and including the blank line
};

// Looks for the end of a request's head (request line and header lines, ended
// by an empty line) at the start of `received`, within the limits.
HeadScan scanRequestHead(std::string_view received, const HttpLimits& limits);

}  // namespace server
