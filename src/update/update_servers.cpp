/*
 * Reads the update server, tracking server and web site base addresses from a small "name =
 * address" text and builds the query, tracking and download addresses from them. loadUpdateServers
 * reads at most the first 16 KiB of the file and passes the text to parseUpdateServers. That
 * parser trims each line and skips blank lines, "#" lines and lines without "=". It replaces a
 * default only when serverBase accepts the value as a bare scheme, host and port.
 */
#include "update/update_servers.h"

#include "app/text.h"
#include "publish/http_client.h"

#include <fstream>
#include <optional>
#include <sstream>

namespace core {

namespace {

// The settings file is small; anything longer is not one.
constexpr std::streamsize kMaxFileBytes = 16 * 1024;

// Strips spaces, tabs and carriage returns from both ends, so files with CRLF line ends parse the
// same. An all-blank line gives an empty string.
std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// "scheme://host[:port]" when `value` names a server and nothing more.
std::optional<std::string> serverBase(std::string value) {
    // A bare host gets https. Trailing slashes are dropped, so a stored base never ends in "/" and
    // the paths appended below begin a new segment.
    if (value.find("://") == std::string::npos) value = "https://" + value;
    while (!value.empty() && value.back() == '/') value.pop_back();
    const auto parts = splitUrl(value);
    // Requiring the object to be exactly "/" rejects any value that carries a path.
    if (!parts || parts->scheme == "nonsupported" || parts->host.empty() || parts->object != "/") return std::nullopt;
    // No user name, query or fragment either: the base is used as it stands.
    if (value.find_first_of("@?#") != std::string::npos) return std::nullopt;
    return value;
}

}  // namespace

std::string UpdateServers::updateQueryUrl(const std::string& fields) const {
    return updateServer + "/cgi-bin/s?p=" + fields;
}

std::u16string UpdateServers::trackingUrl(const std::u16string& identifier, const std::u16string& productPage) const {
    return utf8ToUtf16(trackingServer) + u"/cgi-bin/c?a=" + identifier + u"&u=" + productPage;
}

std::string UpdateServers::downloadPageUrl() const { return webSite + "/download.html"; }

UpdateServers parseUpdateServers(const std::string& text) {
    UpdateServers servers;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = trimmed(line);
        if (line.empty() || line.front() == '#') continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string name = trimmed(line.substr(0, equals));
        const auto base = serverBase(trimmed(line.substr(equals + 1)));
        if (!base) continue;
        // A later line for the same name overrides an earlier one, and an unknown name changes
        // nothing.
        if (name == "update-server") servers.updateServer = *base;
        if (name == "tracking-server") servers.trackingServer = *base;
        if (name == "web-site") servers.webSite = *base;
    }
    return servers;
}

UpdateServers loadUpdateServers(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // A longer file is cut to its first kMaxFileBytes rather than rejected. gcount then shrinks
    // the buffer to the bytes actually read.
    std::string text(static_cast<size_t>(kMaxFileBytes), '\0');
    in.read(text.data(), kMaxFileBytes);
    text.resize(static_cast<size_t>(in.gcount()));
    return parseUpdateServers(text);
}

}  // namespace core
