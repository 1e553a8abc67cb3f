/*
 * Drives the update check on a worker thread: start launches runOnWorker, which runs the check
 * with a question callback that blocks on the GUI thread and an open callback queued back to it.
 * The shared stop flag ends a check early and turns a pending question into No.
 */
#include "ui/update_check_runner.h"

#include "app/text_table.h"
#include "update/update_checker.h"
#include "ui/dialog_provider.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

namespace ui {

UpdateCheckRunner::UpdateCheckRunner(core::UpdateChecker& checker, DialogProvider& dialogs, QWidget* owner,
                                     QObject* parent)
    : QObject(parent), m_checker(checker), m_dialogs(dialogs), m_owner(owner) {
    m_checker.setStopFlag(&m_stop);
}

UpdateCheckRunner::~UpdateCheckRunner() {
    m_stop = true;
    // The worker may be waiting for its question: let it through (it is
    // answered No without being shown) while the transfer winds down.
    while (m_running.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (m_worker.joinable()) m_worker.join();
    m_checker.setStopFlag(nullptr);
}

void UpdateCheckRunner::start() {
    if (m_stop.load() || m_running.load()) return;
    // A finished thread must be joined before a new one is assigned to it, or the assignment
    // terminates the program.
    if (m_worker.joinable()) m_worker.join();  // the last check has ended
    m_running = true;
    m_worker = std::thread([this] { runOnWorker(); });
}

void UpdateCheckRunner::runOnWorker() {
    const auto ask = [this](const std::u16string& question) { return askOnGuiThread(question); };
    core::runUpdateCheck(m_checker, ask, [this](const std::string& address) {
        const QUrl url(QString::fromStdString(address));
        QMetaObject::invokeMethod(
            this,
            [this, url] {
                m_dialogs.openExternally(url, this, [this, url] {
                    const QString text = QString::fromStdU16String(core::lookupText(u"DownloadPageCannotOpen"));
                    m_dialogs.showMessage(m_owner, text + u'\n' + url.toString(), MessageIcon::Warning);
                });
            },
            Qt::QueuedConnection);
    });
    m_running = false;
}

bool UpdateCheckRunner::askOnGuiThread(const std::u16string& question) {
    bool yes = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            // Capturing `yes` by reference holds only because the call blocks until this lambda
            // has run.
            if (!m_stop.load()) yes = m_dialogs.askYesNo(m_owner, QString::fromStdU16String(question));
        },
        Qt::BlockingQueuedConnection);
    return yes;
}

}  // namespace ui
