// When libgit2 reads the system's certificate bundle.
//
// libgit2 sets up its TLS library as it starts, and where that library is
// mbed TLS, setting up means reading and decoding the whole system
// certificate bundle: several milliseconds on every command that opens a
// git repository, though omb reads repositories only and never connects
// anywhere through libgit2.
//
// An executable (or test binary) linked with omb_defer_certificate_bundle
// (src/CMakeLists.txt) exports its own definitions of three TLS library
// functions, which the dynamic loader binds libgit2 and the TLS library to
// ahead of the library's own:
//   mbedtls_x509_crt_parse_file  inside a CertificateBundleDeferral, on the
//                                thread that made it, remembers the chain
//                                and the readable file it names and reads
//                                nothing; anywhere else the library's own
//   mbedtls_x509_crt_parse_path  the library's own
//   mbedtls_ssl_setup            the library's own
// Each of the three first reads a remembered file into its chain through
// the library's own reader. So the bundle is in its chain before the first
// TLS session is set up and every connection verifies against it exactly as
// before; and before new locations replace the chain (the library loads
// them into a new chain and only then frees the old one), so a remembered
// chain is never read into once freed. A deferral is made only around
// libgit2's start in ensure_libgit2_initialized, which never shuts libgit2
// down again, so the chain stays libgit2's until new locations are set.
//
// Where libgit2 uses another TLS library, nothing calls these, and a
// deferral changes nothing.
#pragma once

extern "C" {

struct mbedtls_x509_crt;
struct mbedtls_ssl_context;
struct mbedtls_ssl_config;

int mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain, const char* path);
int mbedtls_x509_crt_parse_path(mbedtls_x509_crt* chain, const char* path);
int mbedtls_ssl_setup(mbedtls_ssl_context* ssl, const mbedtls_ssl_config* conf);

}  // extern "C"

namespace ombrel_cli {

// While one lives, certificate files named on this thread are read on first
// use rather than at once (see above). Not copyable; scopes do not nest.
class CertificateBundleDeferral {
 public:
  CertificateBundleDeferral();
  ~CertificateBundleDeferral();
  CertificateBundleDeferral(const CertificateBundleDeferral&) = delete;
  CertificateBundleDeferral& operator=(const CertificateBundleDeferral&) = delete;
};

}  // namespace ombrel_cli
