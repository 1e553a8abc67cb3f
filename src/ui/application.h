#pragma once
// Start-up and shutdown of albumbuilder, in their fixed order: program folder,
// text table, promotions, main window, default album, modal run; at exit the
// promotion viewer is started.
#include "ui/main_window.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace core {
class UpdateChecker;
}

namespace ui {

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

private:
    std::optional<std::filesystem::path> m_programFolderOverride;
    std::unique_ptr<core::UpdateChecker> m_updateChecker;
    std::unique_ptr<MainWindow> m_window;
};

}  // namespace ui
