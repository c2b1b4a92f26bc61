// What libgit2 does as it starts that only a network transport needs, put
// off until one is used.
//
// omb links libgit2 in, with its TLS library (mbed TLS), and loads the
// libraries of its SSH and Negotiate transports (libssh2 with OpenSSL's
// libcrypto, GSSAPI with Kerberos) through stubs on first use
// (cmake/dependencies.cmake): loading them cost each command that reads a
// git repository more than a whole `git diff`, though omb never connects
// anywhere through libgit2. What libgit2 does as it starts that would
// still need them, or that only a connection needs, is put off here through
// the linker's --wrap, which sends libgit2's own calls (and no one else's)
// to these functions:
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
//   mbedtls_entropy_init, mbedtls_ctr_drbg_seed
//                      the entropy pool and the random generator libgit2
//                      seeds from it for its TLS sessions are started
//                      before the first session is set up (with the
//                      certificates above) rather than at libgit2's start:
//                      starting the pool (mbed TLS's HAVEGE gatherer) was a
//                      fifth of all a small diff did. A seeding that fails
//                      there fails that session's set-up with its error
//                      (where it failed libgit2's start), and is tried
//                      again at the next, so no session ever draws from a
//                      generator that was not seeded. Freeing a pool or
//                      generator never started forgets it
//                      (mbedtls_entropy_free, mbedtls_ctr_drbg_free).
//
// libgit2's Negotiate authentication, and libcurl's, refer to one GSSAPI
// constant, a datum that load-on-first-use stubs cannot stand in for; its
// value is defined here, as the standard names it.

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

extern "C" {

struct mbedtls_x509_crt;
struct mbedtls_ssl_context;
struct mbedtls_ssl_config;

struct mbedtls_entropy_context;
struct mbedtls_ctr_drbg_context;
using mbedtls_entropy_source = int (*)(void* pool, unsigned char* out, size_t size);

int __real_mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain, const char* path);
void __real_mbedtls_x509_crt_free(mbedtls_x509_crt* chain);
int __real_mbedtls_ssl_setup(mbedtls_ssl_context* ssl, const mbedtls_ssl_config* conf);
void __real_mbedtls_entropy_init(mbedtls_entropy_context* pool);
void __real_mbedtls_entropy_free(mbedtls_entropy_context* pool);
int __real_mbedtls_ctr_drbg_seed(mbedtls_ctr_drbg_context* generator, mbedtls_entropy_source source,
                                 void* pool, const unsigned char* custom, size_t custom_size);
void __real_mbedtls_ctr_drbg_free(mbedtls_ctr_drbg_context* generator);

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

// The entropy pools not started yet, and the seedings of generators from
// them not made yet; process-wide for the same reason as the certificates.
struct PendingRandom {
  struct Seeding {
    mbedtls_ctr_drbg_context* generator;  // not owned: libgit2's
    mbedtls_entropy_source source;
    void* pool;
    std::vector<unsigned char> custom;
  };
  std::mutex mutex;
  std::vector<mbedtls_entropy_context*> pools;  // guarded by mutex
  std::vector<Seeding> seedings;                // guarded by mutex
};

PendingRandom& pending_random() {
  static PendingRandom pending;
  return pending;
}

// Starts the pools and seeds the generators put off; 0, or the error of
// the first seeding that failed (that one, and those after it, stay
// pending).
int start_pending_random() {
  PendingRandom& pending = pending_random();
  const std::lock_guard lock(pending.mutex);
  for (mbedtls_entropy_context* pool : pending.pools) __real_mbedtls_entropy_init(pool);
  pending.pools.clear();
  while (!pending.seedings.empty()) {
    const PendingRandom::Seeding& seeding = pending.seedings.front();
    const int rc = __real_mbedtls_ctr_drbg_seed(seeding.generator, seeding.source, seeding.pool,
                                                seeding.custom.data(), seeding.custom.size());
    if (rc != 0) return rc;
    pending.seedings.erase(pending.seedings.begin());
  }
  return 0;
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
  if (const int rc = start_pending_random(); rc != 0) return rc;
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

void __wrap_mbedtls_entropy_init(mbedtls_entropy_context* pool) {
  PendingRandom& pending = pending_random();
  const std::lock_guard lock(pending.mutex);
  pending.pools.push_back(pool);
}

int __wrap_mbedtls_ctr_drbg_seed(mbedtls_ctr_drbg_context* generator, mbedtls_entropy_source source,
                                 void* pool, const unsigned char* custom, size_t custom_size) {
  {
    PendingRandom& pending = pending_random();
    const std::lock_guard lock(pending.mutex);
    if (std::find(pending.pools.begin(), pending.pools.end(), pool) != pending.pools.end()) {
      std::vector<unsigned char> kept;
      if (custom != nullptr) kept.assign(custom, custom + custom_size);
      pending.seedings.push_back({generator, source, pool, std::move(kept)});
      return 0;
    }
  }
  return __real_mbedtls_ctr_drbg_seed(generator, source, pool, custom, custom_size);
}

void __wrap_mbedtls_entropy_free(mbedtls_entropy_context* pool) {
  {
    PendingRandom& pending = pending_random();
    const std::lock_guard lock(pending.mutex);
    std::erase_if(pending.seedings, [pool](const PendingRandom::Seeding& s) { return s.pool == pool; });
    if (std::erase(pending.pools, pool) > 0) return;
  }
  __real_mbedtls_entropy_free(pool);
}

void __wrap_mbedtls_ctr_drbg_free(mbedtls_ctr_drbg_context* generator) {
  {
    PendingRandom& pending = pending_random();
    const std::lock_guard lock(pending.mutex);
    std::erase_if(pending.seedings,
                  [generator](const PendingRandom::Seeding& s) { return s.generator == generator; });
  }
  __real_mbedtls_ctr_drbg_free(generator);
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
