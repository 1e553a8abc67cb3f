#include "app/media_paths.h"

#include "app/text.h"

namespace core {

std::u16string lowerExtension(std::u16string_view path) {
    const size_t lastSlash = path.find_last_of(u'/');
    const size_t nameStart = lastSlash == std::u16string_view::npos ? 0 : lastSlash + 1;
    const size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string_view::npos || dot < nameStart) return {};
    return toLowerAscii(path.substr(dot));
}

bool isPictureExtension(std::u16string_view lowerExtension) {
    return lowerExtension == u".jpg" || lowerExtension == u".jpeg";
}

bool isPictureFile(std::u16string_view path) { return isPictureExtension(lowerExtension(path)); }

}  // namespace core
