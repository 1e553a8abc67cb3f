#pragma once
// The driver of a conversion: reads and decodes the movie once and feeds
// every output of the pass from that one decode (each output with its own
// scaler, encoders on threads of their own, and muxer), following the one
// time line of timeline.h. Reports progress into the scope it is given.
//
// Runs on the caller's thread (the job's worker); the encoders run on
// threads the pass starts and joins. Shares nothing with other passes.
#include "app/job_control.h"
#include "app/progress_scope.h"
#include "convert/conversion_failure.h"
#include "convert/movie_source.h"
#include "convert/output_plan.h"

#include <span>
#include <vector>

namespace core {

// Makes every output of `plans` from `source`: one result a plan, in order.
// A failure of one output removes its file and leaves the others going; a
// stop request ends the pass at the next packet, and then no output is left.
// A picture packet that fails to decode is skipped; the first such failure
// is told through the scope's sink when any plan shows its failures.
std::vector<Result<void>> transcode(MovieSource& source, std::span<const OutputPlan> plans,
                                        ProgressScope& progress, const StopFlag* stop);

}  // namespace core
