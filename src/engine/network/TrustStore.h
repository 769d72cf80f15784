#pragma once

// The certificate authorities every libcurl transfer of the engine trusts
// (XMLHttpRequest and the HTTP client, the downloader and so the assets
// manager): the system's store as OpenSSL finds it, its bundle file and its
// folder of hashed certificates, the same the secure sockets trust. When
// the process was started with SSL_CERT_FILE (a PEM bundle) or SSL_CERT_DIR
// (a hashed folder, several joined by ':'), that replaces its own half of
// the store, as it does in OpenSSL.
//
// The variables are read once, at the first transfer; later changes to the
// environment change nothing. A value holding a path that is not absolute
// is ignored with a log line (nothing relative to the working folder is
// trusted), and so is the variable in a setuid process, as in OpenSSL. A
// bundle that cannot be read is no bundle: only the folder is trusted then.

#include <curl/curl.h>

#include <string>

namespace calyx::network {

struct TrustStore {
    std::string file; // empty: no bundle
    std::string folder; // empty: no folder
};

// The store; any thread.
const TrustStore& trustStore();

// Points `handle` at the store, its bundle replaced by `testFile` when that
// is not empty (the tests' own authority). Verification keeps libcurl's
// defaults (on). False when the library refused an option.
bool useTrustStore(CURL* handle, const std::string& testFile);

} // namespace calyx::network
