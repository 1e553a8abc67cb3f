#pragma once
// Where the update check talks to: the update server, the tracking server
// that promotion links go through, and the maker's web site with the download
// page. Read from the small text file "update.conf" in the program folder so
// that a test or an administrator can point them elsewhere; every address the
// file does not give (or gives in a form that cannot be used) keeps its default.
#include <filesystem>
#include <string>

namespace core {

struct UpdateServers {
    // Base addresses: scheme, host and optional port, no path, no trailing "/".
    std::string updateServer = "https://update.corvanta.example";
    std::string trackingServer = "https://track.corvanta.example";
    std::string webSite = "https://www.corvanta.example";

    // The update query for the five dot-joined fields ("12.1033.6.1.2.01").
    std::string updateQueryUrl(const std::string& fields) const;
    // The address a promotion link opens: the tracking server's counter,
    // which sends the visitor on to `productPage`.
    std::u16string trackingUrl(const std::u16string& identifier, const std::u16string& productPage) const;
    std::string downloadPageUrl() const;
};

inline constexpr const char* kUpdateServersFileName = "update.conf";

// Lines "name = address" with the names "update-server", "tracking-server"
// and "web-site"; "#" starts a comment line. An address is "http://" or
// "https://" with a host and an optional port, or a bare host (then https).
// A missing or unreadable file gives the defaults.
UpdateServers loadUpdateServers(const std::filesystem::path& file);
UpdateServers parseUpdateServers(const std::string& text);

}  // namespace core
