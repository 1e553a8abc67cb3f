/*
 * Checks an upload address from the settings and maps each problem it finds to a text key.
 * Anything shorter than eight characters counts as no server configured and passes. Otherwise the
 * address needs an http or https scheme in any case, and a host. A written port must be 1 to
 * 65535, and splitUrl must split the address with a non-empty host.
 */
#include "publish/upload_address.h"

#include "app/text.h"
#include "publish/http_client.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

namespace core {

namespace {

constexpr size_t kShortestServerAddress = 8;  // shorter: no server configured
constexpr unsigned long kHighestPort = 65535;

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The address's "host:port" as written, after the scheme and any "user@".
std::string writtenAuthority(const std::string& url) {
    // The caller has already checked the scheme, so "://" is found and start lands just after it.
    const size_t start = url.find("://") + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return authority;
}

// The port written in the authority, or nothing when it names none.
std::optional<std::string> writtenPort(const std::string& authority) {
    // An IPv6 host is bracketed; its colons are not the port's.
    const size_t hostEnd = authority.starts_with('[') ? authority.find(']') : 0;
    // A '[' without a closing ']' counts as having no port.
    if (hostEnd == std::string::npos) return std::nullopt;
    // The search starts at ']' for a bracketed host: "[::1]:80" gives "80". Otherwise the search
    // starts at 0.
    const size_t colon = authority.find(':', hostEnd);
    if (colon == std::string::npos) return std::nullopt;
    return authority.substr(colon + 1);
}

bool isUsablePort(const std::string& port) {
    // At most five digits are allowed, so stoul cannot overflow. "0" and "65536" are refused by
    // the range check below.
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) {
            return std::isdigit(c);
        })) {
        return false;
    }
    const unsigned long value = std::stoul(port);
    return value >= 1 && value <= kHighestPort;
}

}  // namespace

UploadAddressProblem checkUploadAddress(std::u16string_view address) {
    // A short address is not an error; it means no server is set.
    if (address.size() < kShortestServerAddress) return UploadAddressProblem::None;
    const std::string url = utf16ToUtf8(std::u16string(address));
    const std::string lower = lowerCase(url);
    if (!lower.starts_with("http://") && !lower.starts_with("https://")) return UploadAddressProblem::NotHttp;
    const std::string authority = writtenAuthority(url);
    // "http:///path" would make the URL parser take the path's first part for the host.
    if (authority.empty() || authority.starts_with(':')) return UploadAddressProblem::NoHost;
    // The port is checked before splitUrl, so a bad port is reported as BadPort rather than
    // Malformed.
    if (const auto port = writtenPort(authority); port && !isUsablePort(*port)) return UploadAddressProblem::BadPort;
    const auto parts = splitUrl(url);
    if (!parts) return UploadAddressProblem::Malformed;
    if (parts->host.empty()) return UploadAddressProblem::NoHost;
    return UploadAddressProblem::None;
}

const char16_t* uploadAddressProblemKey(UploadAddressProblem problem) {
    switch (problem) {
        case UploadAddressProblem::None:
            // No problem has no text key.
            return nullptr;
        case UploadAddressProblem::NotHttp:
            return u"UploadAddressNotHttp";
        case UploadAddressProblem::NoHost:
            return u"UploadAddressNoHost";
        case UploadAddressProblem::BadPort:
            return u"UploadAddressBadPort";
        case UploadAddressProblem::Malformed:
            return u"UploadAddressMalformed";
    }
    return nullptr;
}

}  // namespace core
