#pragma once
// The window's job sink. Events a job posts are handled on the GUI thread by
// the window's handler (`target`): directly when the caller already is the
// GUI thread, otherwise queued to it without the job waiting. The two
// questions (message box, Yes/No) are blocking queued calls: the job waits
// for the answer; the GUI thread never waits for a job.
//
// Once close() has run, nothing reaches the window any more: events still
// queued are dropped when they arrive, new questions return at once with the
// neutral answer (No), and questions already waiting for the GUI thread are
// released unanswered as soon as the GUI thread delivers them
// (deliverWaitingCalls). A job that is still finishing can so never block a
// window that is going away.
#include "app/job_sink.h"

#include <QObject>

#include <atomic>
#include <memory>

namespace ui {

class WindowJobSink : public core::JobSink, public std::enable_shared_from_this<WindowJobSink> {
public:
    // `guiContext` lives on the GUI thread and must outlive every job that
    // holds this sink; `target` handles the calls there until close().
    // Made through std::make_shared: queued events hold the sink.
    WindowJobSink(QObject* guiContext, core::JobSink& target);

    // GUI thread.
    void close();
    bool closed() const { return m_closed.load(); }
    // Delivers what is now queued for the GUI thread: waiting questions return (GUI thread).
    void deliverWaitingCalls();

    void post(core::JobEvent event) override;
    void showMessage(const std::u16string& text) override;
    bool askYesNo(const std::u16string& text) override;

private:
    bool onGuiThread() const;

    QObject* m_context;
    core::JobSink& m_target;
    std::atomic<bool> m_closed{false};
};

}  // namespace ui
