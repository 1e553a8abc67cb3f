// A loopback gallery server for the upload benchmark. Answers INIT and END
// with "OK", takes PUT bodies and throws them away, and prints one line per
// PUT to standard output: "PUT <bytes> <seconds>", timed from the end of the
// request head (after any "100 Continue") to the last body byte.
//
// usage: put_sink PORT_FILE   (writes the chosen port to PORT_FILE, then serves)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Folds a copy to lower case so that header names match in any letter case; the cast to unsigned
// char keeps std::tolower defined for bytes above 127.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// `name` must be given in lower case. The search runs on a folded copy but the value is cut from
// the original `head`, which works because folding keeps every offset. The leading "\r\n" means
// only header lines are matched, never the request line. A header that is absent gives an empty
// string.
std::string headerValue(const std::string& head, const std::string& name) {
    const std::string folded = lower(head);
    const size_t at = folded.find("\r\n" + name + ":");
    if (at == std::string::npos) return {};
    // Skips "\r\n", the name and ":", for example 14 + 3 = 17 units past `at` for
    // "content-length"; then leading spaces are dropped.
    size_t start = at + name.size() + 3;
    while (start < head.size() && head[start] == ' ') ++start;
    return head.substr(start, head.find("\r\n", start) - start);
}

// Loops because send may take only part of the text. MSG_NOSIGNAL keeps a peer that has hung up
// from raising SIGPIPE. On any error the rest is dropped without a report.
void sendAll(int fd, const std::string& text) {
    size_t sent = 0;
    while (sent < text.size()) {
        const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

// Handles one request per connection: it reads until the blank line that ends the head, reads the
// body, then always answers 200 "OK". INIT, END and any other method get the same answer; only PUT
// prints a line.
void serve(int fd, std::vector<char>& buffer) {
    std::string data;
    size_t headEnd;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0) return;
        data.append(buffer.data(), static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, headEnd + 4);
    const bool isPut = head.rfind("PUT ", 0) == 0;
    const std::string lengthText = headerValue(head, "content-length");
    // With no Content-Length the body is taken as empty, so the PUT line shows only bytes that
    // arrived with the head.
    const unsigned long long length = lengthText.empty() ? 0 : std::stoull(lengthText);
    if (lower(headerValue(head, "expect")) == "100-continue") sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");

    // The clock starts after any "100 Continue" is sent, so the time covers only the body transfer
    // and not the wait for the head.
    const auto start = std::chrono::steady_clock::now();
    // Body bytes that came in the same reads as the head are already counted. For example, 1000
    // bytes read with a 200-byte head start the count at 800.
    unsigned long long received = data.size() - head.size();
    while (received < length) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // A closed or failed connection ends the body early; the bytes received so far are still
        // reported.
        if (n <= 0) break;
        received += static_cast<unsigned long long>(n);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (isPut) {
        std::printf("PUT %llu %.6f\n", received, seconds);
        std::fflush(stdout);
    }
    // "Connection: close" matches main, which closes each socket after one request.
    sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nOK");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: put_sink PORT_FILE\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The zeroed address leaves port 0, so bind lets the kernel choose a free loopback port, and
    // getsockname then reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 8) != 0) {
        std::perror("bind");
        return 1;
    }
    socklen_t size = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    // The chosen port goes to PORT_FILE because it is not known beforehand; a runner has to read
    // it from there.
    if (FILE* portFile = std::fopen(argv[1], "w")) {
        std::fprintf(portFile, "%d\n", ntohs(address.sin_port));
        std::fclose(portFile);
    }
    // A single 1 MiB receive buffer is reused for every connection, which works because
    // connections are served one at a time.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        // A failed accept is skipped, and the loop keeps serving until the process is killed.
        if (fd < 0) continue;
        serve(fd, buffer);
        ::close(fd);
    }
}
