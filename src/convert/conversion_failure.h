#pragma once
// How the converter's steps report a failure that abandons the conversion.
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

// printf-style formatting for the converter's fixed message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace core
