#pragma once
// When the window tells the user that saving the album failed. Automatic
// saves run after every change, so a folder that cannot be written would
// otherwise show a message per keystroke: each kind of failure is told once,
// and told again only after a save has succeeded in between. GUI thread only.
#include "app/file_io.h"

#include <QString>

#include <filesystem>
#include <set>

namespace ui {

class SaveFailureNotice {
public:
    // Records the outcome of one automatic save; true when the user should
    // hear about this failure now.
    bool shouldTell(core::WriteFailure failure);

private:
    std::set<core::WriteFailure> m_told;
};

// Whether the message speaks of the automatic save (the album stays in the
// window and is saved again with the next change) or of "Save...".
enum class SaveKind { Automatic, Chosen };

// The message for a failed save of `target`: where, why and what happens now.
QString saveFailureText(const std::filesystem::path& target, core::WriteFailure failure, SaveKind kind);

}  // namespace ui
