#pragma once
// The manifest of a gallery: every file and folder of its package, in package
// order, with each file's size and SHA-256. The publishing client sends it so
// that a server which keeps contents by their hash can name what it lacks, and
// rebuild the whole gallery from the few files sent plus what it holds.
// The same text is what the server keeps of each published gallery.
//
// Text form (bytes; every line ends with "\n"):
//   PICTAVO-MANIFEST 1
//   D <name>                    a folder; the name ends with "\"
//   F <sha256> <size> <name>    a file: 64 lower-case hex digits, decimal size
// Names are the package's names (Windows-1252, "\" between folders). Pure
// functions, safe on any input.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr std::string_view kManifestFirstLine = "PICTAVO-MANIFEST 1";

// The first record of a contents package holds the manifest under this name,
// which no gallery file can have (":" is refused in names).
inline constexpr std::string_view kManifestRecordName = ":manifest";

struct ManifestEntry {
    std::string name;    // package name; a folder's ends with "\"
    bool isFolder = false;
    uint32_t size = 0;   // files only
    std::string sha256;  // files only: 64 lower-case hex digits

    bool operator==(const ManifestEntry&) const = default;
};

// A content as the exchange names it: its SHA-256 and its size.
struct ContentKey {
    std::string sha256;
    uint32_t size = 0;
    auto operator<=>(const ContentKey&) const = default;
};

struct ContentManifest {
    std::vector<ManifestEntry> entries;
};

std::string formatManifest(const ContentManifest& manifest);

struct ManifestLimits {
    size_t maxEntries = 200000;
    size_t maxNameBytes = 1024;
};

struct ManifestParse {
    std::optional<ContentManifest> manifest;  // only when the whole text is sound
    std::string problem;                      // why not; empty when sound
};

// Refuses anything but the exact form above: a missing first line or final
// line end, an unknown line, a malformed hash or size (no sign, no leading
// zero, below 0xFFFFFFFF), an empty or over-long name, a name holding a
// control character, a folder name without its "\" or a file name with one
// at its end, the same name twice, more entries than the limit. Whether a
// name is a safe path is the reader's own judgement.
ManifestParse parseManifest(std::string_view text, const ManifestLimits& limits = {});

// The distinct contents the manifest's files have, in manifest order.
std::vector<ContentKey> manifestContents(const ContentManifest& manifest);

// The files' bytes in all (each content counted as often as it is named).
uint64_t manifestFileBytes(const ContentManifest& manifest);

}  // namespace core
