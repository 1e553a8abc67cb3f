#pragma once
// Start-up and shutdown of albumbuilder, in their fixed order: program folder,
// text table, promotions, main window, default album, modal run; at exit the
// promotion viewer is started.
#include "ui/dialog_provider.h"
#include "ui/main_window.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace core {
class UpdateChecker;
}

namespace ui {

class UpdateCheckRunner;

class Application {
public:
    // `programFolder` replaces the executable's folder (tests start the program
    // from a folder of their own).
    explicit Application(std::optional<std::filesystem::path> programFolder = std::nullopt);
    ~Application();

    // Everything before the window runs: folder, texts, promotions, window, album.
    void startUp();
    // Runs the window modally until it is closed.
    int run();
    // Destroys the window and starts the promotion viewer (a missing one is ignored).
    void shutDown();

    MainWindow* mainWindow() const { return m_window.get(); }
    // Starts the update check on a worker; the promotion timer calls it on every tick.
    void startUpdateCheck();

private:
    std::optional<std::filesystem::path> m_programFolderOverride;
    std::unique_ptr<core::UpdateChecker> m_updateChecker;
    QtDialogProvider m_dialogs;
    std::unique_ptr<MainWindow> m_window;
    // Declared last so that it stops before the window and the checker go away.
    std::unique_ptr<UpdateCheckRunner> m_updateRunner;
};

}  // namespace ui
