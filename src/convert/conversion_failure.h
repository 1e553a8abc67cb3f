#pragma once
// How the converter's steps and whole conversions end: Result<void> (see
// app/result.h). A failed step ends the conversion; its Error's message is
// what the user is told. A conversion that a stop request ended gives
// Error::stopped(), and leaves no output either.
#include "app/result.h"

#include <string>

namespace core {

// printf-style formatting for the converter's fixed message texts.
std::string formatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace core
