#pragma once
// FFmpeg's own log, routed through one place. The libraries print warnings
// about damaged or oddly muxed movies to standard error; the program reports
// what matters itself (a failed conversion, a placeholder still), so their
// lines are dropped. Safe to call from any thread, any number of times: the
// first call sets the route, before any FFmpeg work of the process.
namespace core {

void routeFfmpegLog();

}  // namespace core
