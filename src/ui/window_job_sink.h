#pragma once
// The window's job sink. A job calls it on its worker thread; each call is
// carried out on the GUI thread by the window's handler (`target`) and the
// job waits until it is done: a blocking queued call, or a direct call when
// the caller already is the GUI thread.
//
// Once close() has run, nothing reaches the window any more: new calls return
// at once with neutral answers (No, empty text, position 0), and calls that
// were already waiting for the GUI thread are released without being handled
// as soon as the GUI thread delivers them (deliverWaitingCalls). A job that is
// still finishing can so never block a window that is going away.
#include "app/job_sink.h"

#include <QObject>

#include <atomic>

namespace ui {

class WindowJobSink : public core::JobSink {
public:
    // `guiContext` lives on the GUI thread and must outlive every job that
    // holds this sink; `target` handles the calls there until close().
    WindowJobSink(QObject* guiContext, core::JobSink& target);

    // GUI thread.
    void close();
    bool closed() const { return m_closed.load(); }
    // Lets the calls now waiting for the GUI thread return (GUI thread).
    void deliverWaitingCalls();

    void buildProgress(int percent) override;
    void buildDone(const std::optional<std::filesystem::path>& startPage) override;
    void filesNotRead(const std::vector<std::filesystem::path>& files) override;
    void conversionDone() override;
    void itemsReused(int reused, int items) override;
    void galleryAddress(const std::u16string& address) override;
    void uploadDone() override;
    void uploadFailed(int code) override;
    void transferEnd() override;
    void transferStatus(const std::u16string& text) override;
    void transferProgress(int percent) override;
    void setStatusText(const std::u16string& text) override;
    std::u16string statusText() override;
    void setProgressPosition(int percent) override;
    int progressPosition() override;
    void showMessage(const std::u16string& text) override;
    bool askYesNo(const std::u16string& text) override;

private:
    // Runs `call` on the GUI thread and gives its result, or `neutral` once closed.
    template <typename Result, typename Call>
    Result deliver(Result neutral, Call&& call);
    template <typename Call>
    void deliver(Call&& call);

    QObject* m_context;
    core::JobSink& m_target;
    std::atomic<bool> m_closed{false};
};

}  // namespace ui
