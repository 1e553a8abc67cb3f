#include "update/promotion_text.h"

#include "app/text.h"

namespace core {

namespace {

struct CatalogueEntry {
    const char16_t* identifier;
    const char16_t* page;  // on the maker's web site
    const char16_t* title;
};

// The maker's products, this program (product 12) first among them: the line
// also reaches people who are shown this list in the maker's other programs'
// galleries and pages, and it names what the maker is known for.
constexpr CatalogueEntry kCatalogue[] = {
    {u"12", u"/pictavo.html", u"Pictavo \u2013 turn your photos and movies into a web gallery and publish it"},
    {u"7", u"/clipharbor.html", u"Clipharbor \u2013 keep every video clip in one searchable library"},
    {u"9", u"/slidewright.html", u"Slidewright \u2013 photo slide shows with music, in minutes"},
    {u"14", u"/framewise.html", u"Framewise \u2013 resize, rename and watermark hundreds of pictures at once"},
    {u"5", u"/tunecrate.html", u"Tunecrate \u2013 tidy up your music collection, its tags and covers"},
    {u"16", u"/backvault.html", u"Backvault \u2013 quiet, automatic backups of your photo folders"},
    {u"3", u"/discforge.html", u"Discforge \u2013 burn photo discs that play on any TV, menus included"},
};

}  // namespace

std::u16string decodeUtf16le(std::string_view bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const auto low = static_cast<unsigned char>(bytes[2 * i]);
        const auto high = static_cast<unsigned char>(bytes[2 * i + 1]);
        text[i] = static_cast<char16_t>(low | (high << 8));
    }
    return text;
}

std::string encodeUtf16le(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

void addPromotions(std::u16string_view text, const UpdateServers& servers, PromotionList& list) {
    while (!text.empty()) {
        // A "\n" at the very start does not end a line: the rest is one line.
        const size_t lineEnd = text.find(u'\n');
        std::u16string_view line = text;
        if (lineEnd == std::u16string_view::npos || lineEnd == 0) {
            text = {};
        } else {
            line = text.substr(0, lineEnd);
            text.remove_prefix(lineEnd + 1);
        }
        const size_t firstComma = line.find(u',');
        if (firstComma == std::u16string_view::npos || firstComma == 0) continue;
        const std::u16string_view rest = line.substr(firstComma + 1);
        const size_t secondComma = rest.find(u',');
        if (secondComma == std::u16string_view::npos || secondComma == 0) continue;
        const std::u16string identifier(line.substr(0, firstComma));
        const std::u16string page(rest.substr(0, secondComma));
        list[servers.trackingUrl(identifier, page)] = std::u16string(rest.substr(secondComma + 1));
    }
}

std::u16string builtInPromotionText(const UpdateServers& servers) {
    const std::u16string site = utf8ToUtf16(servers.webSite);
    std::u16string text;
    for (const CatalogueEntry& entry : kCatalogue) {
        if (!text.empty()) text += u'\n';
        text += std::u16string(entry.identifier) + u',' + site + entry.page + u',' + entry.title;
    }
    return text;
}

}  // namespace core
