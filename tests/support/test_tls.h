#pragma once
// A test certificate authority and server certificates, made once per test
// program with the openssl tool: one certificate for 127.0.0.1 and one for a
// different host name, both with the same key.
#include "support/test_support.h"

#include <filesystem>
#include <memory>

namespace testing_support {

struct TlsFiles {
    std::unique_ptr<TempDir> folder = std::make_unique<TempDir>();
    std::filesystem::path ca, key, cert, otherNameCert;
};

const TlsFiles& tlsFiles();

}  // namespace testing_support
