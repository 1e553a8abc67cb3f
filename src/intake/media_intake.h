#pragma once
// Taking files into an album, as the window's add dialog, a drop onto the
// window and "albumtool new/add" do: folders are opened up, files of an
// unknown kind are set aside for one message, and every picture starts
// upright (its EXIF orientation becomes the item's quarter turn).
// Reads the file system and the files' headers; safe on any one thread.
#include "album/album.h"

#include <filesystem>
#include <string>
#include <vector>

namespace core {

struct CollectedMedia {
    std::vector<std::filesystem::path> media;    // pictures and movies, in order
    std::vector<std::filesystem::path> unknown;  // files of a kind the program does not take
    std::vector<std::filesystem::path> missing;  // neither a file nor a folder
    // Hidden files named as inputs themselves (a macOS "._IMG_0104.JPG" beside
    // its photo is no photo): left out as the folder scan leaves them out, and
    // named once.
    std::vector<std::filesystem::path> hidden;
};

// What becomes of an input that is neither a file nor a folder.
enum class MissingInput {
    Listed,       // it goes to `missing` (albumtool refuses a wrong name)
    TakenByKind,  // it is taken by its extension like a file (the window adds what
                  // its file dialog named, and marks what is not there)
};

// The inputs in their order; a folder stands for the pictures and movies in
// it and its sub-folders, sorted by path. Hidden files and folders (a name
// starting with '.', such as a phone's thumbnail cache) inside a folder are
// left out silently, hidden files named as inputs are left out and listed in
// `hidden`; everything else of an unknown kind is listed.
CollectedMedia collectMedia(const std::vector<std::filesystem::path>& inputs,
                            MissingInput missing = MissingInput::Listed);

enum class MediaOrder { AsGiven, ByName, ByDate };

// Orders files: ByName by file name (then path), ByDate by the instant they
// were taken (mediaCaptureInstant: EXIF DateTimeOriginal with its offset, a
// movie's creation_time, or the file's time), then file name. Equal keys keep
// their order.
void orderMedia(std::vector<std::filesystem::path>& files, MediaOrder order);

// The quarter turn a file starts with in an album: its picture's EXIF
// orientation (uprightQuarterTurn); 0 for a movie, whose rotation is applied
// wherever it is shown.
int32_t startAngleOf(const std::u16string& path);

// addPaths with every picture's start angle. Returns the paths the album held already.
std::vector<std::u16string> addMedia(Album& album, const std::vector<std::filesystem::path>& files);

// "a.txt, b.doc": the file names of `files`, for a message.
std::u16string fileNameList(const std::vector<std::filesystem::path>& files);

}  // namespace core
