#pragma once
// The edits the album editor makes to an album: adding, removing, moving,
// sorting, rotating and describing entries. They change only the album; the
// caller saves it and updates what it shows.
#include "album/album.h"
#include "app/media_paths.h"  // isPictureFile, which the editor uses to tell pictures from movies

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace core {

// The part of a path after its last separator ('/' or '\\', so that albums
// written on Windows read the same), or the whole path without one.
std::u16string fileNameOf(const std::u16string& path);

// The file name up to its last '.', empty when the file name has no '.'.
std::u16string descriptionFromFileName(const std::u16string& path);

// The path up to its last '.', then the part of that after the last
// separator; empty when the path has no '.' at all.
std::u16string descriptionFromPath(const std::u16string& path);

enum class Turn { Left, Right };

// A quarter turn of `angle`: Left subtracts 90 (adding 360 when negative),
// Right adds 90 (subtracting 360 from 360 or more).
int32_t turnedAngle(int32_t angle, Turn turn);

// Appends the paths in order with angle 0 and an empty item text. A path the
// album already holds is skipped: the same text, or a spelling in other
// letter case that leads to the same existing file. The skipped paths are
// returned in order.
std::vector<std::u16string> addPaths(Album& album, const std::vector<std::u16string>& paths);

// Removes the entry at `index` and the item text of its path. Returns the
// index to select afterwards: the same index, the new last one when the last
// was removed, -1 when the album is empty or `index` was out of range.
int removeEntry(Album& album, int index);

// Swap an entry with its neighbour; false when there is none.
bool moveEntryUp(Album& album, int index);
bool moveEntryDown(Album& album, int index);

// Passes of neighbour swaps until a pass changes nothing, comparing file names
// by UTF-16 code units (so capitals come before small letters).
void sortByFileName(Album& album);

// Stores "description;angle" for the entry's path with the entry's angle.
void setEntryDescription(Album& album, int index, const std::u16string& description);

// Turns the entry and stores `description` (the text the user sees) with the
// new angle. Returns the new angle, or nothing when `index` is out of range.
std::optional<int32_t> rotateEntry(Album& album, int index, Turn turn, const std::u16string& description);

// Empties the entries and item texts; the album name and alias stay.
void clearEntries(Album& album);

// Every entry's description becomes descriptionFromPath of its path.
void setDescriptionsFromPaths(Album& album);

// The sample album names its pictures relative to the program folder
// ("sample/NAME"), so that no installed file holds a build machine's path;
// older builds named them by absolute path, which breaks when the program
// folder moves. An entry "sample/NAME", or an absolute one whose file is
// missing and whose folder is named "sample", is pointed at the file of the
// same name in `sampleFolder` when that exists, keeping its description and
// angle. Returns how many entries were pointed anew.
int relocateSamplePaths(Album& album, const std::filesystem::path& sampleFolder);

}  // namespace core
