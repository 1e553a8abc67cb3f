#include "ui/window_job_sink.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace ui {

WindowJobSink::WindowJobSink(QObject* guiContext, core::JobSink& target) : m_context(guiContext), m_target(target) {}

void WindowJobSink::close() { m_closed = true; }

void WindowJobSink::deliverWaitingCalls() { QCoreApplication::sendPostedEvents(m_context, QEvent::MetaCall); }

bool WindowJobSink::onGuiThread() const { return QThread::currentThread() == m_context->thread(); }

void WindowJobSink::post(core::JobEvent event) {
    if (m_closed) return;
    if (onGuiThread()) {
        m_target.post(std::move(event));
        return;
    }
    // The closed flag is read again on the GUI thread: an event that was
    // queued while the window closed is dropped there. The event holds the
    // sink, so a job that ends meanwhile does not take it away.
    QMetaObject::invokeMethod(
        m_context,
        [self = shared_from_this(), event = std::move(event)]() mutable {
            if (!self->m_closed) self->m_target.post(std::move(event));
        },
        Qt::QueuedConnection);
}

void WindowJobSink::showMessage(const std::u16string& text) {
    if (m_closed) return;
    if (onGuiThread()) {
        m_target.showMessage(text);
        return;
    }
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            if (!m_closed) m_target.showMessage(text);
        },
        Qt::BlockingQueuedConnection);
}

bool WindowJobSink::askYesNo(const std::u16string& text) {
    if (m_closed) return false;
    if (onGuiThread()) return m_target.askYesNo(text);
    bool yes = false;
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            if (!m_closed) yes = m_target.askYesNo(text);
        },
        Qt::BlockingQueuedConnection);
    return yes;
}

}  // namespace ui
