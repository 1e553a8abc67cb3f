/*
 * Runs the gallery server. The constructor builds the account registry and the upload exchange
 * from one completed configuration. start takes the data folder's lock, prepares the folder and
 * opens the HTTP listener, and run serves until stop. Every request passes through handle, which
 * sends "/upload" to the exchange and other reads to the static files; an upload PUT returns an
 * UploadConsumer so the body streams to the exchange chunk by chunk. A request-head hook takes the
 * client address from the trusted proxy, and an answered hook logs each request.
 */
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

size_t bytesSent(const httplib::Response& response) {
    // A streamed answer has no body string, so its declared length is what gets logged.
    return response.content_provider_ ? response.content_length_ : response.body.size();
}

void logRequest(const httplib::Request& request, const httplib::Response& response, std::chrono::milliseconds took) {
    std::string path = request.path;
    for (char& c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one line per request
    }
    std::fprintf(stderr, "%s %s %s %d %zu %lldms\n", request.remote_addr.c_str(), request.method.c_str(), path.c_str(),
                 response.status, bytesSent(response), static_cast<long long>(took.count()));
}

LoginPolicy loginPolicy(const ServerConfig& config) {
    // The fields go in the order LoginPolicy declares them. The trusted-logins file lives inside
    // the locked data folder.
    return {config.loginFreeFailures, config.loginLockout, config.passwordCheckQueue,
            config.dataFolder / "trusted-logins"};
}

void answerUpload(httplib::Response& response, const ExchangeReply& answer) {
    if (!answer.logNote.empty()) std::fprintf(stderr, "upload: %s\n", answer.logNote.c_str());
    response.status = answer.status;
    // Busy answers ask the client to retry after five seconds.
    if (answer.status == 503) response.set_header("Retry-After", "5");
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content(answer.text, "text/plain; charset=windows-1252");
}

void refuseMethod(httplib::Response& response, const char* allowed) {
    response.status = 405;
    response.set_header("Allow", allowed);
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_content("Method not allowed\n", "text/plain; charset=utf-8");
}

// Hands an upload's body to the exchange as it arrives; the exchange answers at its end.
class UploadConsumer : public BodyConsumer {
public:
    explicit UploadConsumer(std::unique_ptr<UploadBody> body) : m_body(std::move(body)) {}
    bool take(const char* data, size_t length) override { return m_body->take(data, length); }
    // Whatever the exchange answers at the body's end becomes the response, with the `complete`
    // flag passed on unchanged.
    void finish(bool complete, httplib::Response& response) override { answerUpload(response, m_body->finish(complete)); }

private:
    std::unique_ptr<UploadBody> m_body;
};

}  // namespace

// Members are built in declaration order, so completeConfig has filled m_config before the
// registry and exchange read it, and m_accounts exists before m_exchange is given it.
GalleryServer::GalleryServer(ServerConfig config)
    : m_config(completeConfig(std::move(config))),
      m_accounts(m_config.accountsFile, loginPolicy(m_config)),
      m_exchange(m_config, m_accounts),
      m_publicRoot(DataLayout{m_config.dataFolder}.publicRoot()) {}

GalleryServer::~GalleryServer() = default;

bool GalleryServer::lockDataFolder(std::string& error) {
    std::error_code ec;
    fs::create_directories(m_config.dataFolder, ec);
    const fs::path lockFile = m_config.dataFolder / "server.lock";
    // O_NOFOLLOW refuses a symbolic link at the lock's place. The descriptor stays open in
    // m_dataLock, so the lock lasts as long as this object.
    m_dataLock = core::UniqueFd(::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_dataLock.valid()) {
        error = "cannot open " + lockFile.string();
        return false;
    }
    // LOCK_NB makes a second server fail at once instead of waiting for the first to exit.
    if (::flock(m_dataLock.get(), LOCK_EX | LOCK_NB) != 0) {
        error = "another galleryserver uses " + m_config.dataFolder.string();
        // Closing the descriptor leaves nothing held when the lock was not won.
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
    // These run before the server listens, so no upload or publish can overlap them.
    m_exchange.removeExpiredUploads();
    m_exchange.writeAccountIndexes();
    // Results for the account pages are not checked, but a missing site index stops the start.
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
    // The lock is taken before preparing, so a second server never clears staging or restores
    // swaps in a folder another server is using.
    if (!lockDataFolder(error) || !prepareDataFolder(error)) return false;
    if (!m_accounts.prepare()) {
        error = "cannot prepare the password checks (out of memory)";
        return false;
    }
    m_http = std::make_unique<GuardedHttpServer>(
        m_config.http, m_config.threads,
        [this](const httplib::Request& request, httplib::Response& response) { return handle(request, response); });
    if (m_config.tls() && !m_http->useTls(m_config.tlsCertificate, m_config.tlsKey, error)) return false;
    routes();
    m_port = m_http->listenOn(m_config.listenAddress, m_config.port, error);
    // A port of zero or less means listening failed, and `error` already holds the reason.
    if (m_port <= 0) return false;
    // With port 0 the system picks the port, so an unset public URL is completed from the bound
    // one. For example, configured 0 and bound 41237 yields a URL on 41237.
    if (m_config.publicUrl.empty()) {
        ServerConfig bound = m_config;
        bound.port = m_port;
        m_config.publicUrl = completeConfig(bound).publicUrl;
    }
    return true;
}

std::unique_ptr<BodyConsumer> GalleryServer::handle(const httplib::Request& request, httplib::Response& response) {
    const bool read = request.method == "GET" || request.method == "HEAD";
    if (request.path == "/upload") {
        // INIT and END come as GET, PUT with the package's bytes; only a PUT's body is read.
        if (request.method != "GET" && request.method != "PUT") {
            refuseMethod(response, "GET, PUT");
            return nullptr;
        }
        const UploadHeaders headers =
            readUploadHeaders([&request](const char* name) { return request.get_header_value(name); });
        ExchangeStep step = m_exchange.handle(headers, request.remote_addr);
        // Only a PUT's body reaches the exchange. A step that expects a body but arrived as GET is
        // finished at once with no bytes.
        if (step.body && request.method == "PUT") return std::make_unique<UploadConsumer>(std::move(step.body));
        answerUpload(response, step.body ? step.body->finish(true) : step.reply);
        // nullptr tells the HTTP server there is no body to read, because the response is already
        // set.
        return nullptr;
    }
    if (!read) {
        refuseMethod(response, "GET, HEAD");
        return nullptr;
    }
    serveStaticFile(m_publicRoot, request, response);
    return nullptr;
}

void GalleryServer::routes() {
    m_http->onRequestHead = [proxy = m_config.trustedProxy](httplib::Request& request) {
        // Behind the configured proxy, the client is the one the proxy names.
        if (!proxy.empty() && request.remote_addr == proxy) {
            const std::string client = request.get_header_value("X-Real-IP");
            // The proxy's own address is replaced only by one made of hex digits, dots and colons
            // and shorter than 64 characters, so nothing else reaches the log line or the
            // exchange.
            if (!client.empty() && client.size() < 64 &&
                client.find_first_not_of("0123456789abcdefABCDEF.:") == std::string::npos) {
                request.remote_addr = client;
            }
        }
    };
    m_http->onAnswered = logRequest;
}

void GalleryServer::run() {
    // run and stop do nothing when start failed before the HTTP server was made.
    if (m_http) m_http->serve();
}

void GalleryServer::stop() {
    if (m_http) m_http->stopServing();
}

}  // namespace server
