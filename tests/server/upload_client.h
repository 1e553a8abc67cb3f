#pragma once
// Speaks the publishing exchange to a running galleryserver with the header
// lines the real client builds, and fetches pages as a visitor.
#include "publish/upload_protocol.h"
#include "server_process.h"
#include "support/test_tls.h"

#include <httplib.h>

#include <functional>
#include <string>

namespace server_test {

class UploadClient {
public:
    explicit UploadClient(const ServerProcess& server) : m_client(server.baseUrl()) {
        m_client.set_ca_cert_path(testing_support::tlsFiles().ca.c_str());
        m_client.set_read_timeout(60);
    }

    std::string init(const core::UploadAccount& account) { return get(core::initHeaderLines(account)); }
    std::string end(const core::UploadAccount& account) { return get(core::endHeaderLines(account)); }
    std::string put(const core::UploadAccount& account, const std::string& body) {
        const auto result = m_client.Put("/upload", headers(core::putHeaderLines(account)), body, "application/octet-stream");
        return result ? result->body : "(no answer)";
    }
    // WANT: which contents of the manifest the account lacks.
    std::string want(const core::UploadAccount& account, const std::string& manifest) {
        const auto result = m_client.Put("/upload", headers(core::wantHeaderLines(account)), manifest, "text/plain");
        return result ? result->body : "(no answer)";
    }
    // A PUT that declares `declared` bytes but hangs up after sending `body`.
    void cutPut(const core::UploadAccount& account, const std::string& body, size_t declared) {
        m_client.Put("/upload", headers(core::putHeaderLines(account)), declared,
                     [&body](size_t offset, size_t, httplib::DataSink& sink) {
                         if (offset >= body.size()) return false;
                         return sink.write(body.data() + offset, body.size() - offset);
                     },
                     "application/octet-stream");
    }
    // A request with the account's INIT lines but another command word.
    std::string command(const core::UploadAccount& account, const std::string& word) {
        auto lines = core::initHeaderLines(account);
        lines.back() = "X-Command: " + word + "\r\n";
        return get(lines);
    }
    // Publishes `package` in one go: INIT, PUT, END; gives END's (or INIT's) answer.
    std::string publish(const core::UploadAccount& account, const std::string& package) {
        const std::string first = init(account);
        if (!first.starts_with("OK")) return first;
        put(account, package.substr(static_cast<size_t>(core::parseReplyNumber(first.substr(2)))));
        return end(account);
    }

    httplib::Result fetch(const std::string& path, const httplib::Headers& extra = {}) {
        return m_client.Get(path.c_str(), extra);
    }
    // Bodies as they were sent, compressed or not.
    void keepEncodedBodies() { m_client.set_decompress(false); }

private:
    static httplib::Headers headers(const std::vector<std::string>& lines) {
        httplib::Headers out;
        for (const std::string& line : lines) {
            const size_t colon = line.find(':');
            out.emplace(line.substr(0, colon), line.substr(colon + 2, line.size() - colon - 4));
        }
        return out;
    }
    std::string get(const std::vector<std::string>& lines) {
        const auto result = m_client.Get("/upload", headers(lines));
        return result ? result->body : "(no answer)";
    }

    httplib::Client m_client;
};

}  // namespace server_test
