#include "support/test_tls.h"

#include <gtest/gtest.h>

namespace testing_support {

namespace {

namespace fs = std::filesystem;

void openssl(const std::vector<std::string>& args) {
    const auto result = runProgram("/usr/bin/openssl", args);
    // A non-zero exit fails the current test, with openssl's error output as the message.
    ASSERT_EQ(result.exitCode, 0) << result.err;
}

}  // namespace

const TlsFiles& tlsFiles() {
    // A function-local static is built on the first call and only once, even when several threads
    // call it.
    static const TlsFiles files = [] {
        TlsFiles made;
        const fs::path dir = made.folder->path();
        made.ca = dir / "ca.pem";
        made.key = dir / "server.key";
        made.cert = dir / "server.pem";
        made.otherNameCert = dir / "other.pem";
        // Every key made here is an EC key on the P-256 curve, passed to openssl as key options.
        const std::string ec = "ec", curve = "ec_paramgen_curve:prime256v1";
        openssl({"req", "-x509", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", (dir / "ca.key").string(), "-out",
                 made.ca.string(), "-days", "2", "-subj", "/CN=Album Test CA", "-addext",
                 "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
        openssl({"req", "-newkey", ec, "-pkeyopt", curve, "-nodes", "-keyout", made.key.string(), "-out",
                 (dir / "server.csr").string(), "-subj", "/CN=album test server"});
        // ext.cnf is rewritten before each signing, so each certificate carries only its own
        // subjectAltName.
        for (const auto& [cert, name] : {std::pair{made.cert, "IP:127.0.0.1"}, {made.otherNameCert, "DNS:gallery.test"}}) {
            writeFile(dir / "ext.cnf", std::string("subjectAltName=") + name + "\n");
            openssl({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", made.ca.string(), "-CAkey",
                     (dir / "ca.key").string(), "-CAcreateserial", "-days", "2", "-extfile", (dir / "ext.cnf").string(),
                     "-out", cert.string()});
        }
        return made;
    }();
    return files;
}

}  // namespace testing_support
