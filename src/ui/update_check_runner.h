#pragma once
// Runs the update check on a worker thread each time start() is called (the
// promotion timer's tick). The check itself talks to the server at most once
// a week; when it announces a new version, the question is asked on the GUI
// thread through the dialog provider while the worker waits, and on Yes the
// download page opens in the user's browser.
//
// Lives on the GUI thread. Only one worker runs at a time: a tick during a
// running check does nothing. Destroying the runner stops a running check,
// answers a question it has not asked yet with No and waits for the worker,
// which takes at most a moment.
#include "app/job_control.h"

#include <QObject>

#include <atomic>
#include <thread>

class QWidget;

namespace core {
class UpdateChecker;
}

namespace ui {

class DialogProvider;

class UpdateCheckRunner : public QObject {
    Q_OBJECT
public:
    // `checker` and `dialogs` outlive the runner; `owner` is the questions' parent window.
    UpdateCheckRunner(core::UpdateChecker& checker, DialogProvider& dialogs, QWidget* owner,
                      QObject* parent = nullptr);
    ~UpdateCheckRunner() override;

    void start();
    bool isRunning() const { return m_running.load(); }

private:
    void runOnWorker();
    bool askOnGuiThread(const std::u16string& question);

    core::UpdateChecker& m_checker;
    DialogProvider& m_dialogs;
    QWidget* m_owner;
    core::StopFlag m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_worker;
};

}  // namespace ui
