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

struct TranscodeResult {
    static constexpr int kOutOfMemory = 12;
    static constexpr int kHeaderNotWritten = 22;

    int code = 0;         // 0 after a complete run, or one of the codes above
    StepResult failure;   // the conversion was abandoned with this message
    bool stopped = false; // abandoned because a stop was asked
    bool writeFailed = false;  // the output could not be written completely
    bool complete() const { return code == 0 && !failure && !stopped && !writeFailed; }
};

TranscodeResult transcode(std::vector<OutputFile>& outputs, std::vector<InputFile>& inputs, int scalerFlags,
                          JobSink& sink, const StopFlag* stop);

}  // namespace core
