// The album file reader: the same bytes decoded in memory and read from a
// file must agree, and whatever loads must save and load back unchanged.
#include "album/album_file.h"
#include "fuzz_check.h"

#include <cstdint>
#include <span>
#include <string>

// The same bytes are decoded in memory and read from a scratch file. The file read must report
// Loaded exactly when the in-memory decode succeeds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const std::optional<core::AlbumFileContent> decoded = core::decodeAlbum(bytes);

    const std::filesystem::path file = fuzz::scratchPath("album.gal");
    fuzz::writeBytes(file, std::string_view(reinterpret_cast<const char*>(data), size));
    const core::AlbumFileRead read = core::readAlbumFile(file);
    fuzz::check((read.status == core::AlbumFileStatus::Loaded) == decoded.has_value(),
                "file and memory agree on whether the album loads");
    if (decoded) {
        fuzz::check(read.content && read.content->strings == decoded->strings &&
                        read.content->carriedValue == decoded->carriedValue,
                    "file and memory give the same strings");
    }

    // The name is preset to a marker so that a failed load can be shown to leave the album
    // untouched.
    core::Album album;
    album.albumName = u"before";
    const bool loaded = core::loadAlbum(file, album);
    fuzz::check(loaded == decoded.has_value(), "loadAlbum loads exactly the well-formed files");
    if (!loaded) {
        fuzz::check(album.albumName == u"before" && album.entries.empty(), "a failed load changes nothing");
        return 0;
    }
    // Round trip: a saved album must decode to 2n + 2 strings, for example 8 strings for 3
    // entries.
    const std::string saved = core::encodeAlbum(album);
    const auto savedBytes = std::span(reinterpret_cast<const uint8_t*>(saved.data()), saved.size());
    const auto reread = core::decodeAlbum(savedBytes);
    fuzz::check(reread.has_value(), "a saved album decodes");
    fuzz::check(reread->strings.size() == 2 * album.entries.size() + 2, "a saved album has 2n + 2 strings");
    fuzz::writeBytes(file, saved);
    core::Album again;
    fuzz::check(core::loadAlbum(file, again), "a saved album loads");
    // The encoded bytes are compared rather than Album fields, so any difference that affects the
    // file is caught.
    fuzz::check(core::encodeAlbum(again) == saved, "load and save of a saved album is the identity");
    return 0;
}
