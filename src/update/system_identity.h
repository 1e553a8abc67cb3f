#pragma once
// What the update query tells the server about this program and the system
// it runs on.
#include <cstdint>
#include <string>
#include <string_view>

namespace core {

struct AppContext;

struct QueryIdentity {
    int32_t productNumber = 0;
    int languageId = 1033;
    int systemMajor = 0;
    int systemMinor = 0;
    std::u16string programVersion;

    // The five fields joined by ".": "12.1033.6.1.2.01".
    std::string queryFields() const;
};

// The Windows language identifier the server knows for a POSIX locale name
// ("de_AT.UTF-8" gives 3079); a language without its country gives the
// language's main country; anything unknown gives 1033 (English, United States).
int windowsLanguageId(std::string_view localeName);

// The user's locale for messages: LC_ALL, LC_MESSAGES or LANG, the first set.
std::string userLocaleName();

// Major and minor number of a kernel release text ("6.1.0-13-amd64" gives 6, 1).
struct SystemVersion {
    int major = 0;
    int minor = 0;
};
SystemVersion parseKernelRelease(std::string_view release);
SystemVersion kernelVersion();

// The program's identity from the context, with this system's language and kernel.
QueryIdentity systemQueryIdentity(const AppContext& context);

}  // namespace core
