#pragma once
// The server's configuration: where it listens, where it keeps its data and
// what it accepts. Read from a file of "key = value" lines ("#" starts a
// comment); every key is optional and falls back to the defaults below.
// Relative paths in the file are taken from the file's own folder.
#include "server/http_limits.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace server {

struct ServerConfig {
    std::string listenAddress = "127.0.0.1";
    int port = 8080;
    std::filesystem::path tlsCertificate;  // both set: HTTPS; both empty: plain HTTP
    std::filesystem::path tlsKey;
    std::filesystem::path dataFolder;      // default: $XDG_DATA_HOME/corvanta-galleryserver
    std::filesystem::path accountsFile;    // default: dataFolder/accounts
    std::string publicUrl;                 // default: http(s)://address:port (known after binding for port 0)
    uint64_t maxPackageBytes = 1ull << 30;  // 1 GiB; the protocol cannot carry 2 GiB or more
    int maxGalleriesPerAccount = 100;
    uint64_t maxAccountBytes = 10ull << 30;  // galleries and unfinished uploads of one account
    uint64_t maxAccountEntries = 500000;     // files and folders of one account's galleries
    uint64_t maxPackageEntries = 20000;      // files and folders in one package
    int maxUploadsPerAccount = 8;            // unfinished uploads kept at once
    std::chrono::hours uploadExpiry{24};     // an unfinished upload untouched this long is removed
    bool offerContents = true;               // offer clients the exchange that sends only what changed
    int threads = 32;                      // requests served at once
    HttpLimits http;
    std::string trustedProxy;  // address of a proxy whose X-Real-IP header names the client
    // Failed logins: free tries per account (four times as many per client
    // address) before each further try waits twice as long as the one
    // before, up to the lockout.
    int loginFreeFailures = 5;
    std::chrono::seconds loginLockout{900};
    int passwordCheckQueue = 8;  // password checks that may wait for a free slot

    bool tls() const { return !tlsCertificate.empty(); }
    std::string uploadUrl() const { return publicUrl + "/upload"; }
};

struct ConfigResult {
    std::optional<ServerConfig> config;
    std::string error;  // file, line and what is wrong
};

// The defaults, with the data folder under the user's XDG data folder.
ServerConfig defaultConfig();

// Reads a configuration file over the defaults and fills in what follows
// from other keys (accounts file, public URL).
ConfigResult loadConfig(const std::filesystem::path& file);

// Fills in the derived values of a configuration made in code.
ServerConfig completeConfig(ServerConfig config);

}  // namespace server
