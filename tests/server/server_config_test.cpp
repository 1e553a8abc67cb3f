/*
 * Tests building the server configuration, both from defaults and from a key = value file. A
 * file's relative paths are taken from the file's own folder, and comments after # are dropped.
 * Refused files must yield no configuration and an error naming the line and key.
 */
#include "server/server_config.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testing_support::TempDir;
using testing_support::writeFile;

TEST(ServerConfig, WithoutAFileServesLoopbackFromTheXdgDataFolder) {
    ::setenv("XDG_DATA_HOME", "/srv/data", 1);
    const server::ServerConfig config = server::completeConfig(server::defaultConfig());
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(config.listenAddress, "127.0.0.1");
    EXPECT_EQ(config.port, 8080);
    // The data folder is the XDG data folder with the server's own folder name added, and the
    // accounts file lives inside it.
    EXPECT_EQ(config.dataFolder, "/srv/data/corvanta-galleryserver");
    EXPECT_EQ(config.accountsFile, "/srv/data/corvanta-galleryserver/accounts");
    EXPECT_EQ(config.uploadUrl(), "http://127.0.0.1:8080/upload");
    EXPECT_FALSE(config.tls());
}

TEST(ServerConfig, ReadsEveryKeyWithPathsFromTheFilesFolder) {
    TempDir root;
    writeFile(root / "s.conf",
              "# a comment\nlisten_address = 0.0.0.0\nport = 8443   # trailing comment\n"
              "tls_certificate = cert.pem\ntls_key = /etc/key.pem\ndata_folder = data\n"
              "public_url = https://galleries.example.org/\nmax_package_bytes = 5000\n"
              "max_galleries_per_account = 7\nheader_timeout = 5\nmin_transfer_rate = 0\n"
              "max_connections_per_client = 0\nupload_expiry_hours = 2\nmax_account_bytes = 123456\n"
              "trusted_proxy = 127.0.0.1\nlogin_lockout_seconds = 60\n");
    const server::ConfigResult result = server::loadConfig(root / "s.conf");
    ASSERT_TRUE(result.config) << result.error;
    const server::ServerConfig& config = *result.config;
    EXPECT_EQ(config.listenAddress, "0.0.0.0");
    EXPECT_EQ(config.port, 8443);
    // cert.pem is relative and so is taken from the config file's folder, while the absolute key
    // path is kept as written.
    EXPECT_EQ(config.tlsCertificate, root / "cert.pem");
    EXPECT_EQ(config.tlsKey, "/etc/key.pem");
    EXPECT_EQ(config.accountsFile, root / "data" / "accounts");
    // The public URL's trailing slash is not doubled when upload is appended.
    EXPECT_EQ(config.uploadUrl(), "https://galleries.example.org/upload");
    EXPECT_EQ(config.maxPackageBytes, 5000u);
    EXPECT_EQ(config.maxGalleriesPerAccount, 7);
    // Durations in their units, and 0 where 0 turns a limit off.
    EXPECT_EQ(config.http.headerTimeout, std::chrono::seconds(5));
    EXPECT_EQ(config.http.minTransferRate, 0u);
    EXPECT_EQ(config.http.maxConnectionsPerClient, 0);
    EXPECT_EQ(config.uploadExpiry, std::chrono::hours(2));
    EXPECT_EQ(config.maxAccountBytes, 123456u);
    EXPECT_EQ(config.trustedProxy, "127.0.0.1");
    EXPECT_EQ(config.loginLockout, std::chrono::seconds(60));
}

TEST(ServerConfig, RefusesWhatItCannotUseAndSaysWhere) {
    const struct {
        const char* text;
        const char* where;
    } cases[] = {
        {"port = 70000\n", ":1: unusable value for port"},
        {"\nport = eighty\n", ":2: unusable value for port"},
        {"colour = blue\n", ":1: unknown key \"colour\""},
        {"just words\n", ":1: expected"},
        {"max_package_bytes = 3000000000\n", "unusable value for max_package_bytes"},
        {"public_url = ftp://x\n", "unusable value for public_url"},
        {"header_timeout = 0\n", "unusable value for header_timeout"},
        {"max_header_bytes = 10\n", "unusable value for max_header_bytes"},
        {"tls_certificate = a.pem\n", "tls_certificate and tls_key go together"},
    };
    TempDir root;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(root / "s.conf", c.text);
        const server::ConfigResult result = server::loadConfig(root / "s.conf");
        EXPECT_FALSE(result.config);
        EXPECT_NE(result.error.find(c.where), std::string::npos) << result.error;
    }
    // A file that does not exist also gives no configuration.
    EXPECT_FALSE(server::loadConfig(root / "missing.conf").config);
}

}  // namespace
