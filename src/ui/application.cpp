#include "ui/application.h"

#include "app/app_context.h"
#include "ffmpeg/ffmpeg_log.h"
#include "app/file_io.h"
#include "app/text.h"
#include "ui/promotion_line.h"
#include "ui/update_check_runner.h"
#include "update/update_checker.h"

#include <QProcess>
#include <QString>

namespace ui {

Application::Application(std::optional<std::filesystem::path> programFolder)
    : m_programFolderOverride(std::move(programFolder)) {}

Application::~Application() = default;

void Application::startUp() {
    // Anything of ours older than this moment is left over from a run that died.
    const auto startTime = std::filesystem::file_time_type::clock::now();
    core::AppContext& context = core::appContext();
    if (m_programFolderOverride) {
        context.programFolder = *m_programFolderOverride / "";
    } else {
        core::locateProgramFolder(context);
    }
    core::routeFfmpegLog();
    context.textTable = core::loadTextTable(context.programFile("app.dat"));
    m_updateChecker = core::UpdateChecker::forProgram(context);
    m_updateChecker->loadPromotions();

    // A run killed during a save leaves its temporary file beside the album
    // or the settings; they would pile up with every such crash.
    const std::filesystem::path albumFolder = context.userFile("photo.gal").parent_path();
    core::removeStaleTemporaryFiles(albumFolder.empty() ? "." : albumFolder, {"photo.gal", "options.cfg"}, startTime);

    m_window = std::make_unique<MainWindow>();
    m_window->loadInitialAlbum(context.userFile("photo.gal"));
    m_updateRunner = std::make_unique<UpdateCheckRunner>(*m_updateChecker, m_dialogs, m_window.get());
    m_window->promotionLine().setTickAction([this] { startUpdateCheck(); });
}

void Application::startUpdateCheck() {
    if (m_updateRunner) m_updateRunner->start();
}

int Application::run() { return m_window ? m_window->exec() : 0; }

void Application::shutDown() {
    m_updateRunner.reset();
    m_window.reset();
    const std::filesystem::path viewer = core::appContext().programFile("promoview");
    QProcess::startDetached(QString::fromStdU16String(core::fromPath(viewer)), {});
}

}  // namespace ui
