#pragma once
// Ctrl-C (SIGINT) and SIGTERM ask the running job to stop instead of killing
// the process, so partial output is cleaned up the way the window's stop does.
#include "app/job_control.h"

#include <csignal>

namespace cli {

// While it lives, a signal sets both stop flags of `control`; afterwards the
// previous handlers are back, so no signal can reach a JobControl that is gone.
class StopOnInterrupt {
public:
    explicit StopOnInterrupt(core::JobControl& control);
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;

private:
    struct sigaction m_previousInterrupt {};
    struct sigaction m_previousTerminate {};
};

}  // namespace cli
