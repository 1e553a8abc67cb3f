#pragma once
// Ctrl-C (SIGINT) and SIGTERM ask the running job to stop instead of killing
// the process, so partial output is cleaned up the way the window's stop does.
#include "app/job_control.h"

namespace cli {

// Installs the handler; from then on a signal sets both stop flags of `control`.
void stopOnInterrupt(core::JobControl& control);

}  // namespace cli
