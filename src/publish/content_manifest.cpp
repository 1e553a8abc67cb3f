/*
 * Turns a gallery manifest into its line-based text and checks text back into entries. It also
 * derives the distinct contents and the total file bytes from an already parsed manifest.
 * parseManifest checks each line as it goes and stops at the first problem. Name uniqueness is
 * checked in a second pass over the finished entry vector.
 */
#include "publish/content_manifest.h"

#include "publish/sha256.h"

#include <numeric>
#include <set>
#include <unordered_set>

namespace core {

namespace {

// A size must stay below the folder mark, so the largest file size accepted is one less than it.
constexpr uint64_t kLargestFileSize = 0xFFFFFFFEu;  // 0xFFFFFFFF marks a folder in the package

ManifestParse refuse(std::string reason) { return ManifestParse{std::nullopt, std::move(reason)}; }

// Takes 1 to 10 decimal digits with no sign and no leading zero, except a lone "0". Ten digits
// reach at most 9999999999, which fits in uint64_t, so the sum cannot overflow before the range
// check. Example: "4294967294" passes, while "4294967295" and "007" are refused.
std::optional<uint32_t> readSize(std::string_view text) {
    if (text.empty() || text.size() > 10 || (text.size() > 1 && text.front() == '0')) return std::nullopt;
    uint64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    if (value > kLargestFileSize) return std::nullopt;
    return static_cast<uint32_t>(value);
}

bool hasControlCharacter(std::string_view name) {
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes 0x00 to 0x1F and 0x7F count as control characters. Bytes from 0x80 up, where
        // Windows-1252 letters lie, do not.
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace

std::string formatManifest(const ContentManifest& manifest) {
    std::string text(kManifestFirstLine);
    text += '\n';
    for (const ManifestEntry& entry : manifest.entries) {
        if (entry.isFolder) {
            text += "D " + entry.name + "\n";
        } else {
            text += "F " + entry.sha256 + " " + std::to_string(entry.size) + " " + entry.name + "\n";
        }
    }
    return text;
}

ManifestParse parseManifest(std::string_view text, const ManifestLimits& limits) {
    // When the text is exactly the first line, substr yields an empty view, so that case is
    // refused too.
    if (!text.starts_with(kManifestFirstLine) || text.substr(kManifestFirstLine.size(), 1) != "\n") {
        return refuse("the manifest does not start with its first line");
    }
    // With a final line end in place, find('\n') below always succeeds for every line, so end is
    // never npos.
    if (!text.ends_with('\n')) return refuse("the manifest's last line has no line end");
    ContentManifest manifest;
    std::unordered_set<std::string_view> names;
    for (size_t at = kManifestFirstLine.size() + 1; at < text.size();) {
        const size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        // This is checked before adding, so at most maxEntries entries are accepted. An empty line
        // matches neither prefix and is refused as unknown.
        if (manifest.entries.size() >= limits.maxEntries) return refuse("the manifest has too many entries");
        ManifestEntry entry;
        if (line.starts_with("D ")) {
            entry.isFolder = true;
            entry.name = line.substr(2);
            if (!entry.name.ends_with('\\')) return refuse("a folder's name without its \"\\\"");
        } else if (line.starts_with("F ")) {
            line.remove_prefix(2);
            const size_t hashEnd = line.find(' ');
            // With no first space, sizeEnd stays npos and the line is refused. An empty or
            // malformed hash field is then caught by isSha256Hex.
            const size_t sizeEnd = hashEnd == std::string_view::npos ? hashEnd : line.find(' ', hashEnd + 1);
            if (sizeEnd == std::string_view::npos) return refuse("a file line without hash, size and name");
            entry.sha256 = line.substr(0, hashEnd);
            if (!isSha256Hex(entry.sha256)) return refuse("a file's SHA-256 is not 64 lower-case hex digits");
            const auto size = readSize(line.substr(hashEnd + 1, sizeEnd - hashEnd - 1));
            if (!size) return refuse("a file's size is not a plain number below 4 GiB");
            entry.size = *size;
            entry.name = line.substr(sizeEnd + 1);
            if (entry.name.ends_with('\\')) return refuse("a file's name ends with \"\\\"");
        } else {
            return refuse("an unknown manifest line");
        }
        // A folder named only "\" would leave an empty bare name, so it is refused with the empty
        // name.
        if (entry.name.empty() || entry.name == "\\") return refuse("an empty name");
        if (entry.name.size() > limits.maxNameBytes) return refuse("a name longer than the limit");
        if (hasControlCharacter(entry.name)) return refuse("a control character in a name");
        manifest.entries.push_back(std::move(entry));
    }
    // Checked once all names have their place, since views into the entries would move.
    for (const ManifestEntry& entry : manifest.entries) {
        // A folder's trailing "\" is dropped, so the folder "a\" and the file "a" collide as the
        // same name.
        const std::string_view bare = entry.isFolder ? std::string_view(entry.name).substr(0, entry.name.size() - 1)
                                                     : std::string_view(entry.name);
        if (!names.insert(bare).second) return refuse("the same name twice");
    }
    return ManifestParse{std::move(manifest), {}};
}

std::vector<ContentKey> manifestContents(const ContentManifest& manifest) {
    std::vector<ContentKey> contents;
    std::set<ContentKey> seen;
    for (const ManifestEntry& entry : manifest.entries) {
        if (entry.isFolder) continue;
        ContentKey key{entry.sha256, entry.size};
        // ContentKey compares by hash and then by size, so files with equal bytes give one key.
        // The vector keeps the order in which keys were first seen.
        if (seen.insert(key).second) contents.push_back(std::move(key));
    }
    return contents;
}

uint64_t manifestFileBytes(const ContentManifest& manifest) {
    // The sum is kept in 64 bits because 200000 entries of up to 0xFFFFFFFE bytes each go far past
    // 32 bits.
    return std::accumulate(manifest.entries.begin(), manifest.entries.end(), uint64_t{0},
                           [](uint64_t sum, const ManifestEntry& entry) { return sum + entry.size; });
}

}  // namespace core
