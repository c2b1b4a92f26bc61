#include "vcs/libgit2_tls.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

namespace ombrel_cli {
namespace {

// The TLS library's answer for bad input (MBEDTLS_ERR_SSL_BAD_INPUT_DATA,
// MBEDTLS_ERR_X509_BAD_INPUT_DATA), when its own function cannot be found.
constexpr int kTlsSetupBadInput = -0x7100;
constexpr int kCertLoadBadInput = -0x2800;

// Whether files named on this thread are remembered rather than read.
thread_local bool bundle_deferred_here = false;

// The chain and the file named last inside a deferral and not read yet.
// Process-wide, as the TLS library's set-up that names them is: its C
// interface gives these functions no other place to keep them.
struct PendingBundle {
  std::mutex mutex;
  mbedtls_x509_crt* chain = nullptr;  // not owned: libgit2's
  std::string path;                   // guarded by mutex, as chain is
};

PendingBundle& pending_bundle() {
  static PendingBundle bundle;
  return bundle;
}

// The definition of `name` in the first loaded shared object that has one
// other than `own` (this executable's), or null. libgit2 is loaded with
// RTLD_LOCAL, out of the global scope RTLD_NEXT searches, so each loaded
// object is asked in turn; the objects are listed first and asked
// afterwards, as the loader's lock is held while they are listed.
void* library_definition_of(const char* name, void* own) {
  std::vector<std::string> objects;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &objects);
  for (const std::string& object : objects) {
    void* handle = dlopen(object.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle == nullptr) continue;
    void* symbol = dlsym(handle, name);
    dlclose(handle);
    if (symbol != nullptr && symbol != own) return symbol;
  }
  return nullptr;
}

using CertLoadFn = int (*)(mbedtls_x509_crt*, const char*);
using TlsSetupFn = int (*)(mbedtls_ssl_context*, const mbedtls_ssl_config*);

CertLoadFn library_parse_file() {
  static const auto fn = reinterpret_cast<CertLoadFn>(library_definition_of(
      "mbedtls_x509_crt_parse_file", reinterpret_cast<void*>(&mbedtls_x509_crt_parse_file)));
  return fn;
}

CertLoadFn library_parse_path() {
  static const auto fn = reinterpret_cast<CertLoadFn>(library_definition_of(
      "mbedtls_x509_crt_parse_path", reinterpret_cast<void*>(&mbedtls_x509_crt_parse_path)));
  return fn;
}

TlsSetupFn library_ssl_setup() {
  static const auto fn = reinterpret_cast<TlsSetupFn>(
      library_definition_of("mbedtls_ssl_setup", reinterpret_cast<void*>(&mbedtls_ssl_setup)));
  return fn;
}

// Reads the remembered file, if any, into its chain. A file that can no
// longer be read leaves the chain as it was (empty), and a connection then
// fails its certificate check, as it would have had the file been
// unreadable from the start.
void read_pending_bundle() {
  PendingBundle& bundle = pending_bundle();
  const std::lock_guard lock(bundle.mutex);
  if (bundle.chain == nullptr) return;
  if (const CertLoadFn parse = library_parse_file()) parse(bundle.chain, bundle.path.c_str());
  bundle.chain = nullptr;
  bundle.path.clear();
}

}  // namespace

CertificateBundleDeferral::CertificateBundleDeferral() { bundle_deferred_here = true; }
CertificateBundleDeferral::~CertificateBundleDeferral() { bundle_deferred_here = false; }

}  // namespace ombrel_cli

extern "C" int mbedtls_x509_crt_parse_file(mbedtls_x509_crt* chain, const char* path) {
  // A file that cannot be read is handed on at once, so its error comes
  // back now, as it always did.
  if (ombrel_cli::bundle_deferred_here && chain != nullptr && path != nullptr && access(path, R_OK) == 0) {
    // One file at a time is remembered: an earlier one is read first.
    ombrel_cli::read_pending_bundle();
    ombrel_cli::PendingBundle& bundle = ombrel_cli::pending_bundle();
    const std::lock_guard lock(bundle.mutex);
    bundle.chain = chain;
    bundle.path = path;
    return 0;
  }
  ombrel_cli::read_pending_bundle();
  const ombrel_cli::CertLoadFn parse = ombrel_cli::library_parse_file();
  return parse != nullptr ? parse(chain, path) : ombrel_cli::kCertLoadBadInput;
}

extern "C" int mbedtls_x509_crt_parse_path(mbedtls_x509_crt* chain, const char* path) {
  ombrel_cli::read_pending_bundle();
  const ombrel_cli::CertLoadFn parse = ombrel_cli::library_parse_path();
  return parse != nullptr ? parse(chain, path) : ombrel_cli::kCertLoadBadInput;
}

extern "C" int mbedtls_ssl_setup(mbedtls_ssl_context* ssl, const mbedtls_ssl_config* conf) {
  ombrel_cli::read_pending_bundle();
  const ombrel_cli::TlsSetupFn setup = ombrel_cli::library_ssl_setup();
  return setup != nullptr ? setup(ssl, conf) : ombrel_cli::kTlsSetupBadInput;
}
