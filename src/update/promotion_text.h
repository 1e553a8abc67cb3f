#pragma once
// The promotion text the update server sends and the program stores: lines
// separated by "\n", each "identifier,product page,title" (only the first two
// commas separate fields; the title may hold more).
#include "update/update_servers.h"

#include <map>
#include <string>
#include <string_view>

namespace core {

using PromotionList = std::map<std::u16string, std::u16string>;  // tracking address -> title

// Bytes taken as UTF-16 little-endian text; an odd last byte is dropped.
std::u16string decodeUtf16le(std::string_view bytes);
std::string encodeUtf16le(std::u16string_view text);

// Adds one entry per well-formed line to `list`, keyed by its tracking
// address; an existing key gets the new title. A line without two commas, or
// whose identifier or product page is empty, is skipped.
void addPromotions(std::u16string_view text, const UpdateServers& servers, PromotionList& list);

// The list shown while no promotion text has been stored: seven of the maker's
// products, this one included, with their pages on the maker's web site.
std::u16string builtInPromotionText(const UpdateServers& servers);

}  // namespace core
