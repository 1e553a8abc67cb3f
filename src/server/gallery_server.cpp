#include "server/gallery_server.h"

#include "server/guarded_http_server.h"
#include "server/static_files.h"

#include <fcntl.h>
#include <httplib.h>
#include <sys/file.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace server {

namespace {

namespace fs = std::filesystem;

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

LoginPolicy loginPolicy(const ServerConfig& config) {
    return {config.loginFreeFailures, config.loginLockout, config.passwordCheckQueue};
}

}  // namespace

GalleryServer::GalleryServer(ServerConfig config)
    : m_config(completeConfig(std::move(config))),
      m_accounts(m_config.accountsFile, loginPolicy(m_config)),
      m_exchange(m_config, m_accounts) {}

GalleryServer::~GalleryServer() = default;

bool GalleryServer::lockDataFolder(std::string& error) {
    std::error_code ec;
    fs::create_directories(m_config.dataFolder, ec);
    const fs::path lockFile = m_config.dataFolder / "server.lock";
    m_dataLock = core::UniqueFd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_dataLock.valid()) {
        error = "cannot open " + lockFile.string();
        return false;
    }
    if (::flock(m_dataLock.get(), LOCK_EX | LOCK_NB) != 0) {
        error = "another galleryserver uses " + m_config.dataFolder.string();
        m_dataLock.reset();
        return false;
    }
    return true;
}

bool GalleryServer::prepareDataFolder(std::string& error) {
    const DataLayout layout{m_config.dataFolder};
    std::error_code ec;
    for (const fs::path& folder : {layout.publicRoot(), layout.root / "uploads", layout.root / "galleries"}) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = folder.string() + ": " + ec.message();
            return false;
        }
    }
    // Staging leftovers of an interrupted publish are half galleries or replaced
    // old versions; a gallery moved aside by an interrupted swap is put back first.
    restoreInterruptedSwaps(layout);
    fs::remove_all(layout.staging(), ec);
    m_exchange.removeExpiredUploads();
    m_exchange.writeAccountIndexes();
    if (!m_exchange.writeSiteIndex()) {
        error = "cannot write " + (layout.publicRoot() / "index.html").string();
        return false;
    }
    return true;
}

bool GalleryServer::start(std::string& error) {
    if (!initialiseCrypto()) {
        error = "libsodium cannot start";
        return false;
    }
    if (!lockDataFolder(error) || !prepareDataFolder(error)) return false;
    if (!m_accounts.prepare()) {
        error = "cannot prepare the password checks (out of memory)";
        return false;
    }
    m_http = std::make_unique<GuardedHttpServer>(m_config.http, m_config.threads);
    if (m_config.tls() && !m_http->useTls(m_config.tlsCertificate, m_config.tlsKey, error)) return false;
    routes();
    m_port = m_http->listenOn(m_config.listenAddress, m_config.port, error);
    if (m_port <= 0) return false;
    if (m_config.publicUrl.empty()) {
        ServerConfig bound = m_config;
        bound.port = m_port;
        m_config.publicUrl = completeConfig(bound).publicUrl;
    }
    return true;
}

void GalleryServer::routes() {
    GuardedHttpServer& http = *m_http;
    http.set_payload_max_length(m_config.maxPackageBytes);
    http.onRequestHead = [proxy = m_config.trustedProxy](httplib::Request& request) {
        // Byte ranges are answered by the file handler, which clamps them to the file.
        request.ranges.clear();
        // Behind the configured proxy, the client is the one the proxy names.
        if (!proxy.empty() && request.remote_addr == proxy) {
            const std::string client = request.get_header_value("X-Real-IP");
            if (!client.empty() && client.size() < 64 &&
                client.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos) {
                request.remote_addr = client;
            }
        }
    };
    http.set_pre_routing_handler([](const httplib::Request&, httplib::Response&) {
        requestStart = std::chrono::steady_clock::now();
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_logger(logRequest);

    auto upload = [this](const httplib::Request& request, httplib::Response& response, const BodyReader& body) {
        const UploadHeaders headers =
            readUploadHeaders([&request](const char* name) { return request.get_header_value(name); });
        const ExchangeReply answer = m_exchange.handle(headers, request.remote_addr, body);
        if (!answer.logNote.empty()) std::fprintf(stderr, "upload: %s\n", answer.logNote.c_str());
        response.status = answer.status;
        if (answer.status == 503) response.set_header("Retry-After", "5");
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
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
    if (m_http) m_http->serve();
}

void GalleryServer::stop() {
    if (m_http) m_http->stopServing();
}

}  // namespace server
