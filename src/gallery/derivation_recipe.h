#pragma once
// What shapes every derived picture and movie besides its source and its
// settings, for the keys of the derived-file cache.
#include <string>

namespace core {

// The SHA-256 of the picture and movie code this program was built from
// (made at build time by cmake/derivation-sources.cmake).
const char* derivationSourcesHash();

// The program version, derivationSourcesHash(), the versions of the image
// and movie libraries the program is linked with and the processor count (the
// H.264 encoder splits its work by it). Worked out once per process, without
// starting libvips: a rebuild that takes everything from the cache needs no
// decoder at all. Safe from any thread.
const std::string& derivationEnvironment();

}  // namespace core
