#pragma once
// Runs the update check on a worker thread when the window asks for one (the
// promotion line does every 15 seconds; the checker contacts the server only
// once a week). At most one check runs at a time: a request while one runs is
// dropped, as the checker would refuse it anyway. When a check announces a
// new version, `onNewVersion` runs on the GUI thread with the download page's
// address; the worker never waits for the GUI thread. The destructor stops a
// running check (its transfer is cut short) and waits for the worker.
// start() and the destructor are called on the GUI thread.
#include "app/job_control.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

class QObject;

namespace core {
class UpdateChecker;
}

namespace ui {

class BackgroundUpdateCheck {
public:
    using NewVersionHandler = std::function<void(const std::string& downloadPage)>;

    // `guiObject` lives on the GUI thread; the handler runs in its thread and
    // not at all once it is gone.
    BackgroundUpdateCheck(core::UpdateChecker& checker, QObject* guiObject, NewVersionHandler onNewVersion);
    ~BackgroundUpdateCheck();
    BackgroundUpdateCheck(const BackgroundUpdateCheck&) = delete;
    BackgroundUpdateCheck& operator=(const BackgroundUpdateCheck&) = delete;

    void start();
    bool isRunning() const { return m_running; }

private:
    void run();

    core::UpdateChecker& m_checker;
    QObject* m_guiObject;
    NewVersionHandler m_onNewVersion;
    core::StopFlag m_stop{false};
    std::atomic<bool> m_running{false};
    std::thread m_worker;
};

}  // namespace ui
