// The digest library itself is loaded on first use; the engine's own
// content hash does not need it, the ids of git objects written by this
// process do (git/loose_objects.cc).
#include <openssl/evp.h>

#include "util/invariant.h"
#include "vz_lib/content_hash.h"

namespace vz_lib::content_hash {

void init_digests() {
  // Any fetch starts the library on this thread; git objects are named by SHA-1.
  static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  if (sha1 == nullptr) invariant_failed("the digest library offers no SHA-1");
}

}  // namespace vz_lib::content_hash
