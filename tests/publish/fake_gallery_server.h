#pragma once
// A gallery server for the publishing tests: answers INIT and END with
// scripted replies and keeps the bytes that PUT requests bring, appended to
// what it already held (as a server that resumes uploads does).
#include "raw_http_server.h"

#include <mutex>
#include <string>

namespace publish_test {

class FakeGalleryServer {
public:
    explicit FakeGalleryServer(std::string initReply = "OK", std::string endReply = "OK", std::string held = {})
        : m_initReply(std::move(initReply)), m_endReply(std::move(endReply)), m_stored(std::move(held)) {}

    std::string url() const { return m_server.url("/cgi-bin/gallery"); }
    int port() const { return m_server.port(); }
    std::vector<RecordedRequest> requests() const { return m_server.requests(); }
    std::vector<std::string> commands() const {
        std::vector<std::string> names;
        for (const auto& request : m_server.requests()) names.push_back(request.header("X-Command"));
        return names;
    }
    std::string stored() const {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

private:
    ServerReply handle(const RecordedRequest& request) {
        const std::string command = request.header("X-Command");
        if (command == "INIT") return ServerReply::text(m_initReply);
        if (command == "END") return ServerReply::text(m_endReply);
        std::lock_guard lock(m_mutex);
        m_stored += request.body;
        return ServerReply::text("OK");
    }

    const std::string m_initReply;
    const std::string m_endReply;
    mutable std::mutex m_mutex;
    std::string m_stored;
    RawHttpServer m_server{[this](const RecordedRequest& request, int) { return handle(request); }};
};

}  // namespace publish_test
