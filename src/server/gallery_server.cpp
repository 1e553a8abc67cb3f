#include "server/gallery_server.h"

#include "server/static_files.h"

#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace server {

namespace {

namespace fs = std::filesystem;

constexpr time_t kTimeoutSeconds = 60;

// Set when routing starts, read by the logger on the same connection thread.
thread_local std::chrono::steady_clock::time_point requestStart;

size_t bytesSent(const httplib::Response& response) {
    return response.content_provider_ ? response.content_length_ : response.body.size();
}

void logRequest(const httplib::Request& request, const httplib::Response& response) {
    using namespace std::chrono;
    const auto millis = duration_cast<milliseconds>(steady_clock::now() - requestStart).count();
    std::string path = request.path;
    for (char& c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one line per request
    }
    std::fprintf(stderr, "%s %s %s %d %zu %lldms\n", request.remote_addr.c_str(), request.method.c_str(), path.c_str(),
                 response.status, bytesSent(response), static_cast<long long>(millis));
}

std::unique_ptr<httplib::Server> makeHttpServer(const ServerConfig& config) {
    if (config.tls()) {
        return std::make_unique<httplib::SSLServer>(config.tlsCertificate.c_str(), config.tlsKey.c_str());
    }
    return std::make_unique<httplib::Server>();
}

}  // namespace

GalleryServer::GalleryServer(ServerConfig config)
    : m_config(completeConfig(std::move(config))),
      m_accounts(m_config.accountsFile),
      m_exchange(m_config, m_accounts) {}

GalleryServer::~GalleryServer() = default;

bool GalleryServer::start(std::string& error) {
    if (!initialiseCrypto()) {
        error = "libsodium cannot start";
        return false;
    }
    const DataLayout layout{m_config.dataFolder};
    std::error_code ec;
    for (const fs::path& folder : {layout.publicRoot(), layout.root / "uploads", layout.root / "galleries"}) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = folder.string() + ": " + ec.message();
            return false;
        }
    }
    // Staging leftovers of an interrupted publish are half galleries.
    fs::remove_all(layout.staging(), ec);
    if (!m_exchange.writeSiteIndex()) {
        error = "cannot write " + (layout.publicRoot() / "index.html").string();
        return false;
    }
    m_http = makeHttpServer(m_config);
    if (!m_http->is_valid()) {
        error = "cannot load the TLS certificate " + m_config.tlsCertificate.string() + " and key " +
                m_config.tlsKey.string();
        return false;
    }
    routes();
    if (m_config.port == 0) {
        m_port = m_http->bind_to_any_port(m_config.listenAddress);
    } else if (m_http->bind_to_port(m_config.listenAddress, m_config.port)) {
        m_port = m_config.port;
    }
    if (m_port <= 0) {
        error = "cannot listen on " + m_config.listenAddress + ":" + std::to_string(m_config.port);
        return false;
    }
    if (m_config.publicUrl.empty()) {
        ServerConfig bound = m_config;
        bound.port = m_port;
        m_config.publicUrl = completeConfig(bound).publicUrl;
    }
    return true;
}

void GalleryServer::routes() {
    httplib::Server& http = *m_http;
    const int threads = m_config.threads;
    http.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<size_t>(threads)); };
    http.set_read_timeout(kTimeoutSeconds);
    http.set_write_timeout(kTimeoutSeconds);
    http.set_payload_max_length(m_config.maxPackageBytes);
    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger(logRequest);

    auto upload = [this](const httplib::Request& request, httplib::Response& response, const BodyReader& body) {
        const UploadHeaders headers =
            readUploadHeaders([&request](const char* name) { return request.get_header_value(name); });
        const ExchangeReply answer = m_exchange.handle(headers, body);
        if (!answer.logNote.empty()) std::fprintf(stderr, "upload: %s\n", answer.logNote.c_str());
        response.set_header("Cache-Control", "no-store");
        response.set_content(answer.text, "text/plain; charset=windows-1252");
    };
    const BodyReader noBody = [](const BodyReceiver&) { return true; };
    http.Get("/upload", [upload, noBody](const httplib::Request& request, httplib::Response& response) {
        upload(request, response, noBody);
    });
    http.Put("/upload", [upload](const httplib::Request& request, httplib::Response& response,
                                 const httplib::ContentReader& reader) {
        upload(request, response, [&reader](const BodyReceiver& receive) { return reader(receive); });
    });
    const fs::path publicRoot = DataLayout{m_config.dataFolder}.publicRoot();
    http.Get(R"(/.*)", [publicRoot](const httplib::Request& request, httplib::Response& response) {
        serveStaticFile(publicRoot, request, response);
    });
}

void GalleryServer::run() {
    if (m_http) m_http->listen_after_bind();
}

void GalleryServer::stop() {
    if (m_http) m_http->stop();
}

}  // namespace server
