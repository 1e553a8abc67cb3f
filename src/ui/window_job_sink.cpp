#include "ui/window_job_sink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace ui {

WindowJobSink::WindowJobSink(QObject* guiContext, core::JobSink& target) : m_context(guiContext), m_target(target) {}

void WindowJobSink::close() { m_closed = true; }

void WindowJobSink::deliverWaitingCalls() { QCoreApplication::sendPostedEvents(m_context, QEvent::MetaCall); }

template <typename Result, typename Call>
Result WindowJobSink::deliver(Result neutral, Call&& call) {
    if (m_closed) return neutral;
    if (QThread::currentThread() == m_context->thread()) return call();
    Result result = neutral;
    // The closed flag is read again on the GUI thread: a call that waited
    // while the window closed returns without being handled.
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            if (!m_closed) result = call();
        },
        Qt::BlockingQueuedConnection);
    return result;
}

template <typename Call>
void WindowJobSink::deliver(Call&& call) {
    deliver(/*neutral=*/false, [&] {
        call();
        return true;
    });
}

void WindowJobSink::buildProgress(int percent) {
    deliver([&] { m_target.buildProgress(percent); });
}
void WindowJobSink::buildDone(const std::optional<std::filesystem::path>& startPage) {
    deliver([&] { m_target.buildDone(startPage); });
}
void WindowJobSink::filesNotRead(const std::vector<std::filesystem::path>& files) {
    deliver([&] { m_target.filesNotRead(files); });
}
void WindowJobSink::conversionDone() {
    deliver([&] { m_target.conversionDone(); });
}
void WindowJobSink::itemsReused(int reused, int items) {
    deliver([&] { m_target.itemsReused(reused, items); });
}
void WindowJobSink::galleryAddress(const std::u16string& address) {
    deliver([&] { m_target.galleryAddress(address); });
}
void WindowJobSink::uploadDone() {
    deliver([&] { m_target.uploadDone(); });
}
void WindowJobSink::uploadFailed(int code) {
    deliver([&] { m_target.uploadFailed(code); });
}
void WindowJobSink::transferEnd() {
    deliver([&] { m_target.transferEnd(); });
}
void WindowJobSink::transferStatus(const std::u16string& text) {
    deliver([&] { m_target.transferStatus(text); });
}
void WindowJobSink::transferProgress(int percent) {
    deliver([&] { m_target.transferProgress(percent); });
}
void WindowJobSink::setStatusText(const std::u16string& text) {
    deliver([&] { m_target.setStatusText(text); });
}
std::u16string WindowJobSink::statusText() {
    return deliver(std::u16string(), [&] { return m_target.statusText(); });
}
void WindowJobSink::setProgressPosition(int percent) {
    deliver([&] { m_target.setProgressPosition(percent); });
}
int WindowJobSink::progressPosition() {
    return deliver(0, [&] { return m_target.progressPosition(); });
}
void WindowJobSink::showMessage(const std::u16string& text) {
    deliver([&] { m_target.showMessage(text); });
}
bool WindowJobSink::askYesNo(const std::u16string& text) {
    return deliver(/*neutral=*/false, [&] { return m_target.askYesNo(text); });
}

}  // namespace ui
