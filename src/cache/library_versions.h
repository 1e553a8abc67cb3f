#pragma once
// The versions of the shared libraries this process has loaded, for keys
// that must change when a decoder or encoder library is updated.
#include <initializer_list>
#include <string>
#include <string_view>

namespace core {

// The full file names (links resolved, so "libjpeg.so.62.3.0" rather than
// "libjpeg.so.62") of the loaded libraries whose names start with one of
// `prefixes`, sorted, one per line. Safe from any thread; what it reports
// grows when a library is loaded later.
std::string loadedLibraryVersions(std::initializer_list<std::string_view> prefixes);

}  // namespace core
