#pragma once
// How the converter's steps report a failure, and how a whole conversion ended.
#include <optional>
#include <string>

namespace core {

// The conversion cannot go on. `message` is shown to the user unless it is
// empty (some failures end the conversion without a word).
struct ConversionFailure {
    std::string message;
};

// Nothing when the step succeeded; the failure otherwise.
using StepResult = std::optional<ConversionFailure>;

inline constexpr std::nullopt_t kStepDone = std::nullopt;

enum class ConversionStatus {
    Done,     // the output file is complete
    Stopped,  // a stop request ended it; no output is left
    Failed,   // no output is left; `message` says why, when there is something to say
};

// How one conversion ended: the one channel for its outcome.
struct ConversionResult {
    ConversionStatus status = ConversionStatus::Done;
    std::string message;

    static ConversionResult done() { return {}; }
    static ConversionResult stopped() { return {ConversionStatus::Stopped, {}}; }
    static ConversionResult failed(std::string message) { return {ConversionStatus::Failed, std::move(message)}; }
    bool succeeded() const { return status == ConversionStatus::Done; }
};

// printf-style formatting for the converter's fixed message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace core
