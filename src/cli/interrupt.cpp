#include "cli/interrupt.h"

#include <csignal>

namespace cli {

namespace {

core::JobControl* g_control = nullptr;

extern "C" void onInterrupt(int) {
    // Lock-free atomics are safe to store from a signal handler.
    if (g_control) {
        g_control->stopRequested.store(true);
        g_control->uploadStopRequested.store(true);
    }
}

}  // namespace

void stopOnInterrupt(core::JobControl& control) {
    static_assert(core::StopFlag::is_always_lock_free);
    g_control = &control;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace cli
