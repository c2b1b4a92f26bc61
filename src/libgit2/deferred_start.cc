// What libgit2 does as it starts that only a network transport needs, put
// off until one is used.
//
// omb links libgit2 in, with its TLS library (mbed TLS), and loads the
// libraries of its SSH and Negotiate transports (libssh2 with OpenSSL's
// libcrypto, GSSAPI with Kerberos) through stubs on first use
// (cmake/dependencies.cmake): loading them cost each command that reads a
// git repository more than a whole `git diff`, though omb never connects
// anywhere through libgit2. Two things libgit2 does as it starts would
// still need them, and are put off here through the linker's --wrap, which
// sends libgit2's own calls (and no one else's) to these functions:
//
//   libssh2_init       (libcurl's start calls it too: it is linked in the
//                      same way, cmake/dependencies.cmake)
//                      answered with success and not made: libssh2 starts
//                      itself as its first session is made. libssh2_exit,
//                      its pair at libgit2's shutdown, is not passed on
//                      either: it would load the library to stop what
//                      never started, and what a session started holds
//                      nothing that the process's end does not release
//   mbedtls_x509_crt_parse_file
//                      a readable certificate file is remembered with its
//                      chain rather than read: decoding the system's bundle
//                      of some 140 certificates took a few milliseconds at
//                      every start. The files remembered are read into
//                      their chains before a TLS session is set up
//                      (mbedtls_ssl_setup), so each connection verifies
//                      against exactly the certificates it did before, and
//                      a chain's are forgotten when libgit2 frees it
//                      (mbedtls_x509_crt_free: new locations replace it, or
//                      libgit2 shuts down). A file that cannot be read is
//                      handed on at once, so its error comes back as it
//                      always did.
//
// libgit2's Negotiate authentication, and libcurl's, refer to one GSSAPI
// constant, a datum that load-on-first-use stubs cannot stand in for; its
// value is defined here, as the standard names it.

#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

extern "C" {

struct mbedtls_x509_crt;
struct mbedtls_ssl_context;
struct mbedtls_ssl_config;

int __real_mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain, const char* path);
void __real_mbedtls_x509_crt_free(mbedtls_x509_crt* chain);
int __real_mbedtls_ssl_setup(mbedtls_ssl_context* ssl, const mbedtls_ssl_config* conf);

}  // extern "C"

namespace {

// The files named and not read yet, each with its chain. Process-wide, as
// libgit2's TLS set-up that names them is: the C interface gives these
// functions no other place to keep them.
struct PendingCertificates {
  struct File {
    mbedtls_x509_crt* chain;  // not owned: libgit2's
    std::string path;
  };
  std::mutex mutex;
  std::vector<File> files;  // guarded by mutex
};

PendingCertificates& pending_certificates() {
  static PendingCertificates pending;
  return pending;
}

}  // namespace

extern "C" {

int __wrap_mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain, const char* path) {
  if (chain == nullptr || path == nullptr || access(path, R_OK) != 0) {
    return __real_mbedtls_x509_crt_parse_file(chain, path);
  }
  PendingCertificates& pending = pending_certificates();
  const std::lock_guard lock(pending.mutex);
  pending.files.push_back({chain, path});
  return 0;
}

// A file that can no longer be read leaves its chain as it was, and a
// connection then fails its certificate check, as it would have had the
// file been unreadable from the start.
int __wrap_mbedtls_ssl_setup(mbedtls_ssl_context* ssl, const mbedtls_ssl_config* conf) {
  {
    PendingCertificates& pending = pending_certificates();
    const std::lock_guard lock(pending.mutex);
    for (const PendingCertificates::File& file : pending.files) {
      __real_mbedtls_x509_crt_parse_file(file.chain, file.path.c_str());
    }
    pending.files.clear();
  }
  return __real_mbedtls_ssl_setup(ssl, conf);
}

void __wrap_mbedtls_x509_crt_free(mbedtls_x509_crt* chain) {
  {
    PendingCertificates& pending = pending_certificates();
    const std::lock_guard lock(pending.mutex);
    std::erase_if(pending.files, [chain](const PendingCertificates::File& file) { return file.chain == chain; });
  }
  __real_mbedtls_x509_crt_free(chain);
}

int __wrap_libssh2_init(int) { return 0; }

void __wrap_libssh2_exit(void) {}

// GSS_C_NT_HOSTBASED_SERVICE, the name type "service@host":
// 1.2.840.113554.1.2.1.4 (RFC 2743), as GSSAPI's gss_OID_desc lays it out.
struct GssOidDesc {
  unsigned int length;
  void* elements;
};
static char kHostBasedServiceOidBytes[] = "\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04";
static GssOidDesc kHostBasedServiceOid = {10, kHostBasedServiceOidBytes};
GssOidDesc* GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedServiceOid;

}  // extern "C"
