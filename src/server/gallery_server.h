#pragma once
// The HTTP(S) side of the gallery server: "/upload" takes the publishing
// exchange, every other path is served from the published galleries. Each
// request is logged to standard error as one line: client address, method,
// path, status, bytes sent and time taken; headers (which carry the account)
// never are. One server uses a data folder at a time: it holds a lock on the
// folder from start to end.
#include "app/unique_fd.h"
#include "server/http_connection.h"
#include "server/accounts.h"
#include "server/server_config.h"
#include "server/upload_exchange.h"

#include <memory>
#include <string>

namespace server {

class GuardedHttpServer;

class GalleryServer {
public:
    explicit GalleryServer(ServerConfig config);
    ~GalleryServer();
    GalleryServer(const GalleryServer&) = delete;
    GalleryServer& operator=(const GalleryServer&) = delete;

    // Locks the data folder, then makes its folders, puts back galleries an
    // interrupted swap left aside, writes the index pages and listens.
    // False with the reason in `error` when one of them fails.
    bool start(std::string& error);
    // Serves until stop() is called (from another thread or a signal watcher).
    void run();
    void stop();
    // The port really bound (the configured one, or the one picked for port 0).
    int port() const { return m_port; }
    const ServerConfig& config() const { return m_config; }

private:
    bool lockDataFolder(std::string& error);
    bool prepareDataFolder(std::string& error);
    void routes();
    // Routes one request: "/upload" to the exchange, reads to the published files.
    std::unique_ptr<BodyConsumer> handle(const httplib::Request& request, httplib::Response& response);

    ServerConfig m_config;
    AccountRegistry m_accounts;
    UploadExchange m_exchange;
    core::UniqueFd m_dataLock;
    std::filesystem::path m_publicRoot;
    std::unique_ptr<GuardedHttpServer> m_http;
    int m_port = 0;
};

}  // namespace server
