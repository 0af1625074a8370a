// A private CA and an https server certificate for 127.0.0.1 that it issued,
// made with the openssl command, for tests of https update servers.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process_runner.h"
#include "temp_dir.h"

namespace vltest {

inline bool OpenSsl(const std::vector<std::string>& args) {
    RunOptions options;
    options.argv = {"openssl"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    const RunResult result = vltest::Run(options);
    EXPECT_TRUE(result.ok()) << result.stderrText;
    return result.ok();
}

// A self-signed CA: <name>.key and <name>.pem in the folder.
inline bool MakeCa(const TempDir& dir, const std::string& name) {
    return OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", dir.Path(name + ".key"), "-out", dir.Path(name + ".pem"),
                    "-days", "2", "-subj", "/CN=Vellacor test " + name});
}

// ca.pem and ca.key, and server.pem with server.key, issued by that CA for
// the address 127.0.0.1.
inline bool MakeServerPki(const TempDir& dir) {
    dir.WriteFile("server.ext", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    return MakeCa(dir, "ca") &&
           OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-keyout", dir.Path("server.key"), "-out", dir.Path("server.csr"), "-subj",
                    "/CN=127.0.0.1"}) &&
           OpenSsl({"x509", "-req", "-in", dir.Path("server.csr"), "-CA", dir.Path("ca.pem"),
                    "-CAkey", dir.Path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile",
                    dir.Path("server.ext"), "-out", dir.Path("server.pem")});
}

}  // namespace vltest
