#pragma once
// What a path in an album is: the rules the editor, the gallery build and the
// movie stills share.
#include <string>
#include <string_view>

namespace core {

// The lower-cased extension of the path's file name, with its '.' (".jpg");
// empty when the file name has none.
std::u16string lowerExtension(std::u16string_view path);

// ".jpg" and ".jpeg" are pictures; everything else in an album is a movie.
bool isPictureExtension(std::u16string_view lowerExtension);

// A picture is a ".jpg" or ".jpeg" file, letter case aside.
bool isPictureFile(std::u16string_view path);

}  // namespace core
