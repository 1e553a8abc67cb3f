#pragma once
// The engine of a conversion: pairs output streams with input streams, opens
// the decoders and encoders, moves the packets through decode, scale or
// resample, encode and interleaved write until every input is exhausted,
// flushes, and writes the trailers. Reports progress through the job sink.
// Runs on the conversion's thread; it shares nothing with other conversions.
#include "app/job_control.h"
#include "app/job_sink.h"
#include "convert/conversion_failure.h"
#include "convert/conversion_session.h"

#include <vector>

namespace core {

// Runs the conversion between the opened files: done, stopped (a stop was
// asked), or failed with the message to show (empty when there is none).
ConversionResult transcode(std::vector<OutputFile>& outputs, std::vector<InputFile>& inputs, int scalerFlags,
                          JobSink& sink, const StopFlag* stop);

}  // namespace core
