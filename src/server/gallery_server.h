#pragma once
// The HTTP(S) side of the gallery server: "/upload" takes the publishing
// exchange, every other path is served from the published galleries. Each
// request is logged to standard error as one line: method, path, status,
// bytes sent and time taken; headers (which carry the account) never are.
#include "server/accounts.h"
#include "server/server_config.h"
#include "server/upload_exchange.h"

#include <memory>
#include <string>

namespace httplib {
class Server;
}

namespace server {

class GalleryServer {
public:
    explicit GalleryServer(ServerConfig config);
    ~GalleryServer();
    GalleryServer(const GalleryServer&) = delete;
    GalleryServer& operator=(const GalleryServer&) = delete;

    // Makes the data folders, the site index and the listening socket.
    // False with the reason in `error` when one of them fails.
    bool start(std::string& error);
    // Serves until stop() is called (from another thread or a signal watcher).
    void run();
    void stop();
    // The port really bound (the configured one, or the one picked for port 0).
    int port() const { return m_port; }
    const ServerConfig& config() const { return m_config; }

private:
    void routes();

    ServerConfig m_config;
    AccountRegistry m_accounts;
    UploadExchange m_exchange;
    std::unique_ptr<httplib::Server> m_http;
    int m_port = 0;
};

}  // namespace server
