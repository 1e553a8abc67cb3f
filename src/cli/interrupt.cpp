/*
 * While a StopOnInterrupt lives, onInterrupt handles SIGINT and SIGTERM, and the previous actions
 * are kept so the destructor can put them back. The handler reaches the JobControl only through
 * one global atomic pointer, which the constructor sets and the destructor clears.
 */
#include "cli/interrupt.h"

#include <atomic>

namespace cli {

namespace {

std::atomic<core::JobControl*> g_control{nullptr};

extern "C" void onInterrupt(int) {
    // Lock-free atomics are safe to use from a signal handler.
    if (core::JobControl* control = g_control.load()) control->requestStop();
}

}  // namespace

StopOnInterrupt::StopOnInterrupt(core::JobControl& control) {
    // Stops the build wherever these atomics would need a lock, since a signal handler must not
    // take one.
    static_assert(core::StopFlag::is_always_lock_free && std::atomic<core::JobControl*>::is_always_lock_free);
    g_control.store(&control);
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &m_previousInterrupt);
    sigaction(SIGTERM, &action, &m_previousTerminate);
}

StopOnInterrupt::~StopOnInterrupt() {
    sigaction(SIGINT, &m_previousInterrupt, nullptr);
    sigaction(SIGTERM, &m_previousTerminate, nullptr);
    g_control.store(nullptr);
}

}  // namespace cli
