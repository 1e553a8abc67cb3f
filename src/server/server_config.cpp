/*
 * Loads the server's settings from a "key = value" file into a ServerConfig that starts from
 * defaultConfig. Each key maps to a Setter in a static table that parses and range-checks its
 * value and stores it; the first malformed line, unknown key or unusable value ends loading with
 * the file name and line number in the error. Relative paths are resolved against the folder of
 * the config file. completeConfig then fills in the accounts file and public URL when they were
 * left unset, and loadConfig calls it only after the whole file was read.
 */
#include "server/server_config.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <type_traits>

namespace server {

namespace {

namespace fs = std::filesystem;

// The largest signed 32-bit value, 2147483647, is the highest max_package_bytes accepted.
constexpr uint64_t kProtocolPackageLimit = 0x7FFFFFFF;  // X-FileSize is a signed 32-bit number

std::string trim(const std::string& text) {
    // CR is trimmed too, so files with CRLF line ends read the same.
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

std::optional<uint64_t> parseNumber(const std::string& text, uint64_t least, uint64_t most) {
    // At most 19 digits keeps the value below 2^64, so std::stoull never throws here; the range
    // check then applies.
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    const uint64_t value = std::stoull(text);
    if (value < least || value > most) return std::nullopt;
    return value;
}

fs::path xdgDataHome() {
    // Only an absolute XDG_DATA_HOME is used; a relative or empty one falls back to
    // HOME/.local/share, or /tmp/.local/share when HOME is unset or empty.
    if (const char* set = std::getenv("XDG_DATA_HOME"); set && *set == '/') return set;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local" / "share";
}

// Each key and how its value is taken; false for a value that does not fit.
using Setter = std::function<bool(ServerConfig&, const std::string&, const fs::path& base)>;

// A whole number in [least, most] stored into a number or a duration member.
template <typename Value>
void store(Value& member, uint64_t value) {
    // A plain number is stored as is; any other member is built from its rep, so the value is
    // taken in that member's own unit.
    if constexpr (std::is_arithmetic_v<Value>) {
        member = static_cast<Value>(value);
    } else {
        member = Value(static_cast<typename Value::rep>(value));
    }
}

template <typename Value>
Setter number(Value ServerConfig::*member, uint64_t least, uint64_t most) {
    // A rejected value leaves the member as it was and makes the setter return false.
    return [member, least, most](ServerConfig& config, const std::string& value, const fs::path&) {
        const auto n = parseNumber(value, least, most);
        if (n) store(config.*member, *n);
        return n.has_value();
    };
}

template <typename Value>
Setter httpNumber(Value HttpLimits::*member, uint64_t least, uint64_t most) {
    return [member, least, most](ServerConfig& config, const std::string& value, const fs::path&) {
        const auto n = parseNumber(value, least, most);
        if (n) store(config.http.*member, *n);
        return n.has_value();
    };
}

const std::map<std::string, Setter>& setters() {
    auto pathSetter = [](fs::path ServerConfig::*member) {
        return [member](ServerConfig& config, const std::string& value, const fs::path& base) {
            // An empty value clears the path; a relative one is joined to the config file's folder
            // and an absolute one replaces it, then "." and ".." are folded lexically, so base
            // "/etc/x" and "../data" give "/etc/data".
            config.*member = value.empty() ? fs::path() : (base / value).lexically_normal();
            return true;
        };
    };
    // Built on the first call and shared by every later one.
    static const std::map<std::string, Setter> table = {
        {"listen_address", [](ServerConfig& c, const std::string& v, const fs::path&) {
             c.listenAddress = v;
             // The address is stored even when empty, but false then ends loading.
             return !v.empty();
         }},
        {"port", [](ServerConfig& c, const std::string& v, const fs::path&) {
             // Port 0 is accepted; completeConfig then derives no public URL from it.
             const auto n = parseNumber(v, 0, 65535);
             if (n) c.port = static_cast<int>(*n);
             return n.has_value();
         }},
        {"tls_certificate", pathSetter(&ServerConfig::tlsCertificate)},
        {"tls_key", pathSetter(&ServerConfig::tlsKey)},
        {"data_folder", pathSetter(&ServerConfig::dataFolder)},
        {"accounts_file", pathSetter(&ServerConfig::accountsFile)},
        {"public_url", [](ServerConfig& c, const std::string& v, const fs::path&) {
             c.publicUrl = v;
             return v.starts_with("http://") || v.starts_with("https://");
         }},
        {"max_package_bytes", [](ServerConfig& c, const std::string& v, const fs::path&) {
             const auto n = parseNumber(v, 1, kProtocolPackageLimit);
             if (n) c.maxPackageBytes = *n;
             return n.has_value();
         }},
        {"max_galleries_per_account", [](ServerConfig& c, const std::string& v, const fs::path&) {
             const auto n = parseNumber(v, 1, 1000000);
             if (n) c.maxGalleriesPerAccount = static_cast<int>(*n);
             return n.has_value();
         }},
        {"threads", [](ServerConfig& c, const std::string& v, const fs::path&) {
             const auto n = parseNumber(v, 2, 1024);
             if (n) c.threads = static_cast<int>(*n);
             return n.has_value();
         }},
        {"max_account_bytes", number(&ServerConfig::maxAccountBytes, 1, UINT64_MAX >> 1)},
        {"max_account_entries", number(&ServerConfig::maxAccountEntries, 1, 100000000)},
        {"max_package_entries", number(&ServerConfig::maxPackageEntries, 1, 10000000)},
        {"max_uploads_per_account", number(&ServerConfig::maxUploadsPerAccount, 1, 1000)},
        {"upload_expiry_hours", number(&ServerConfig::uploadExpiry, 1, 24 * 365)},
        {"offer_contents", [](ServerConfig& c, const std::string& v, const fs::path&) {
             // Only "yes" and "no" are accepted; any other value stores false and fails the line.
             c.offerContents = v == "yes";
             return v == "yes" || v == "no";
         }},
        {"header_timeout", httpNumber(&HttpLimits::headerTimeout, 1, 3600)},
        {"keep_alive_timeout", httpNumber(&HttpLimits::keepAliveTimeout, 1, 3600)},
        {"transfer_grace", httpNumber(&HttpLimits::transferGrace, 1, 3600)},
        {"idle_timeout", httpNumber(&HttpLimits::idleTimeout, 1, 3600)},
        {"min_transfer_rate", httpNumber(&HttpLimits::minTransferRate, 0, 1ull << 30)},
        {"max_header_bytes", httpNumber(&HttpLimits::maxHeaderBytes, 1024, 1 << 20)},
        {"max_header_lines", httpNumber(&HttpLimits::maxHeaderLines, 8, 10000)},
        {"max_connections_per_client", httpNumber(&HttpLimits::maxConnectionsPerClient, 0, 100000)},
        {"max_connections", httpNumber(&HttpLimits::maxConnections, 16, 100000)},
        {"trusted_proxy", [](ServerConfig& c, const std::string& v, const fs::path&) {
             c.trustedProxy = v;
             return true;
         }},
        {"login_free_failures", number(&ServerConfig::loginFreeFailures, 1, 1000)},
        {"login_lockout_seconds", number(&ServerConfig::loginLockout, 1, 86400 * 7)},
        {"password_check_queue", number(&ServerConfig::passwordCheckQueue, 0, 1000)},
    };
    return table;
}

}  // namespace

ServerConfig defaultConfig() {
    ServerConfig config;
    config.dataFolder = xdgDataHome() / "corvanta-galleryserver";
    return config;
}

ServerConfig completeConfig(ServerConfig config) {
    // The accounts file defaults into the data folder as it stands after loading.
    if (config.accountsFile.empty()) config.accountsFile = config.dataFolder / "accounts";
    if (config.publicUrl.empty() && config.port != 0) {
        const bool ipv6 = config.listenAddress.find(':') != std::string::npos;
        const std::string host = ipv6 ? "[" + config.listenAddress + "]" : config.listenAddress;
        config.publicUrl = std::string(config.tls() ? "https://" : "http://") + host + ":" + std::to_string(config.port);
    }
    while (config.publicUrl.ends_with('/')) config.publicUrl.pop_back();
    return config;
}

ConfigResult loadConfig(const fs::path& file) {
    ConfigResult result;
    std::ifstream in(file);
    if (!in) {
        result.error = file.string() + ": cannot be read";
        return result;
    }
    std::error_code ec;
    // If absolute fails, base is empty, and relative values stay relative to the working folder.
    const fs::path base = fs::absolute(file, ec).parent_path();
    ServerConfig config = defaultConfig();
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A "#" anywhere starts a comment, so no value can contain one.
        const std::string content = trim(line.substr(0, line.find('#')));
        if (content.empty()) continue;
        const size_t equals = content.find('=');
        const std::string where = file.string() + ":" + std::to_string(number) + ": ";
        if (equals == std::string::npos) {
            result.error = where + "expected \"key = value\"";
            return result;
        }
        const std::string key = trim(content.substr(0, equals));
        const std::string value = trim(content.substr(equals + 1));
        const auto setter = setters().find(key);
        if (setter == setters().end()) {
            result.error = where + "unknown key \"" + key + "\"";
            return result;
        }
        if (!setter->second(config, value, base)) {
            result.error = where + "unusable value for " + key;
            return result;
        }
    }
    // A certificate needs a key and a key needs a certificate: both or neither.
    if (config.tlsCertificate.empty() != config.tlsKey.empty()) {
        result.error = file.string() + ": tls_certificate and tls_key go together";
        return result;
    }
    result.config = completeConfig(std::move(config));
    return result;
}

}  // namespace server
