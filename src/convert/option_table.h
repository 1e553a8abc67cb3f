#pragma once
// The converter's command-line style options: the table of options it knows
// and the parser that walks an argument vector and runs their handlers.
#include "convert/conversion_failure.h"
#include "convert/conversion_session.h"

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace core {

enum OptionFlag : int {
    kOptionHasArgument = 0x1,
    kOptionBool = 0x2,
    kOptionExpert = 0x4,   // help grouping only
    kOptionString = 0x8,
    kOptionVideo = 0x10,   // help grouping only
    kOptionAudio = 0x20,   // help grouping only
    kOptionInt = 0x80,
    kOptionFloat = 0x100,
    kOptionGeneric = 0x400,
};

// The combinations the conversion's table uses.
inline constexpr int kVideoArgument = kOptionHasArgument | kOptionVideo;
inline constexpr int kAudioArgument = kOptionHasArgument | kOptionAudio;
inline constexpr int kCatchAllOption = kOptionHasArgument | kOptionExpert | kOptionVideo | kOptionAudio | kOptionGeneric;
static_assert(kVideoArgument == 0x11 && kAudioArgument == 0x21 && kCatchAllOption == 0x435);

using PlainHandler = Result<void> (ConversionSession::*)(const std::string& argument);
using GenericHandler = int (ConversionSession::*)(const std::string& name, const std::string& argument);
using IntTarget = int ConversionParameters::*;
using StringTarget = std::string ConversionParameters::*;
using FloatTarget = float ConversionParameters::*;
using OptionHandler = std::variant<PlainHandler, GenericHandler, IntTarget, StringTarget, FloatTarget>;

struct OptionEntry {
    std::string_view name;  // without the leading "-"; the table ends with an empty name
    int flags = 0;
    OptionHandler handler;
    std::string_view help;          // data only: nothing prints it
    std::string_view argumentName;  // data only
};

// The nine options of a conversion, in order, followed by the end row.
std::span<const OptionEntry> conversionOptions();

// Walks `arguments` from element 1 (element 0 is the program name used in
// messages). Options run their handlers in order; other elements open output
// files. Stops at the first failure, which it returns.
Result<void> parseOptions(std::span<const std::string> arguments, std::span<const OptionEntry> table,
                        ConversionSession& session);

}  // namespace core
