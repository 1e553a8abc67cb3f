/*
 * Gathers and orders the files an album takes in. collectMedia expands folders through filesBelow
 * and puts each input into media, unknown, hidden or missing. orderMedia sorts files by name or
 * capture instant. addMedia converts the paths and adds them with each picture's starting quarter
 * turn from startAngleOf.
 */
#include "intake/media_intake.h"

#include "album/album_edit.h"
#include "app/media_paths.h"
#include "app/text.h"
#include "imaging/picture_orientation.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace core {

namespace fs = std::filesystem;

namespace {

// Only the last path component is checked; files inside a hidden folder are dropped because the
// walk never enters that folder.
bool isHidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

// Every file below `folder` that is no hidden file and lies in no hidden
// folder, sorted by path. Links to folders are not followed (no loops).
std::vector<fs::path> filesBelow(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code error;
    // Any error ends the walk quietly, and the files found so far are still returned. Folders
    // without permission are skipped.
    fs::recursive_directory_iterator walk(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        if (isHidden(entry.path())) {
            // Recursion is switched off for this entry, so nothing below a hidden folder is
            // listed.
            if (entry.is_directory(error)) walk.disable_recursion_pending();
            continue;
        }
        // is_regular_file follows links, so a link to a file is listed.
        if (entry.is_regular_file(error)) files.push_back(entry.path());
    }
    // Sorting by full path gives a fixed order whatever order the directory listing returns.
    std::sort(files.begin(), files.end());
    return files;
}

void takeFile(const fs::path& file, CollectedMedia& collected) {
    if (mediaKindOf(fromPath(file)) == MediaKind::Unknown) {
        collected.unknown.push_back(file);
    } else {
        collected.media.push_back(file);
    }
}

}  // namespace

CollectedMedia collectMedia(const std::vector<fs::path>& inputs, MissingInput missing) {
    CollectedMedia collected;
    for (const fs::path& input : inputs) {
        std::error_code error;
        // The error_code form does not throw. An input that cannot be examined has no existing
        // status and, unless TakenByKind, is listed as missing.
        const fs::file_status status = fs::status(input, error);
        if (fs::is_directory(status)) {
            for (const fs::path& file : filesBelow(input)) takeFile(file, collected);
        } else if (fs::exists(status) || missing == MissingInput::TakenByKind) {
            if (isHidden(input)) {
                collected.hidden.push_back(input);
            } else {
                takeFile(input, collected);
            }
        } else {
            collected.missing.push_back(input);
        }
    }
    return collected;
}

void orderMedia(std::vector<fs::path>& files, MediaOrder order) {
    if (order == MediaOrder::AsGiven) return;
    // Files whose time cannot be read at all come first, as an empty time did.
    std::vector<std::pair<std::optional<int64_t>, fs::path>> keyed;
    keyed.reserve(files.size());
    for (fs::path& file : files) {
        // ByName leaves every key empty, so only the name and path tie-breaks decide.
        keyed.emplace_back(order == MediaOrder::ByDate ? mediaCaptureInstant(file) : std::nullopt, std::move(file));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        // An empty optional orders before every instant.
        if (a.first != b.first) return a.first < b.first;
        // Equal instants fall back to the file name, then to the full path.
        if (a.second.filename() != b.second.filename()) return a.second.filename() < b.second.filename();
        return a.second < b.second;
    });
    files.clear();
    for (auto& [key, file] : keyed) files.push_back(std::move(file));
}

int32_t startAngleOf(const std::u16string& path) {
    // Movies start at 0.
    return isPictureFile(path) ? uprightQuarterTurn(toPath(path)) : 0;
}

std::vector<std::u16string> addMedia(Album& album, const std::vector<fs::path>& files) {
    std::vector<std::u16string> paths;
    paths.reserve(files.size());
    for (const fs::path& file : files) paths.push_back(fromPath(file));
    return addPaths(album, paths, startAngleOf);
}

std::u16string fileNameList(const std::vector<fs::path>& files) {
    std::u16string list;
    for (const fs::path& file : files) {
        // The separator goes only between names, so an empty list gives an empty string.
        if (!list.empty()) list += u", ";
        list += displayPath(file.filename());
    }
    return list;
}

}  // namespace core
