#include "ui/background_update_check.h"

#include "update/update_checker.h"

#include <QMetaObject>
#include <QObject>

namespace ui {

BackgroundUpdateCheck::BackgroundUpdateCheck(core::UpdateChecker& checker, QObject* guiObject,
                                             NewVersionHandler onNewVersion)
    : m_checker(checker), m_guiObject(guiObject), m_onNewVersion(std::move(onNewVersion)) {
    m_checker.setStopFlag(&m_stop);
}

BackgroundUpdateCheck::~BackgroundUpdateCheck() {
    m_stop = true;
    if (m_worker.joinable()) m_worker.join();
    m_checker.setStopFlag(nullptr);
}

void BackgroundUpdateCheck::start() {
    if (m_running) return;
    // The last worker has finished its check; collect it before the next.
    if (m_worker.joinable()) m_worker.join();
    m_running = true;
    m_worker = std::thread([this] { run(); });
}

void BackgroundUpdateCheck::run() {
    if (m_checker.check() == core::UpdateOutcome::NewVersion && !m_stop) {
        // Queued, not blocking: the question is asked on the GUI thread while
        // this worker ends, so closing the window never waits on the user.
        QMetaObject::invokeMethod(
            m_guiObject, [handler = m_onNewVersion, page = m_checker.downloadPageUrl()] { handler(page); },
            Qt::QueuedConnection);
    }
    m_running = false;
}

}  // namespace ui
