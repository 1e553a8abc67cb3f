#pragma once
// The server's configuration: where it listens, where it keeps its data and
// what it accepts. Read from a file of "key = value" lines ("#" starts a
// comment); every key is optional and falls back to the defaults below.
// Relative paths in the file are taken from the file's own folder.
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
    int threads = 32;                      // connections served at once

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
