// Writing new commits. The builders that record a commit in a mutable
// repository (new head, predecessor entry, rewrite mapping) come with the
// repository; what they share with every other writer is here: deciding
// whether to sign, and writing through the store.
#pragma once

#include <memory>

#include "vz_lib/backend.h"
#include "vz_lib/commit.h"
#include "vz_lib/settings.h"

namespace vz_lib::store {
class Store;
}

namespace vz_lib::commit_builder {

// Whether a commit is signed as it is written: never without a signing
// backend in the store's signer; otherwise by the behaviour of the settings
// (drop: never; keep: when the record as handed in carries a signature and
// its author's e-mail is the user's; own: when the author's e-mail is the
// user's; force: always).
bool should_sign(const store::Store& store, const backend::Commit& record, const settings::SigningSettings& signing);

// Writes the record through the store without touching any repository:
// decides on signing, clears the record's signature (a rewritten commit that
// is not signed again is stored unsigned), and writes with the signer's
// callback (the settings' key, or none) when signing. The record must have a
// parent. Returns the stored commit, or the store's error (a failed signing
// included).
backend::BackendResult<commit::Commit> write_to_store(const std::shared_ptr<const store::Store>& store,
                                                      backend::Commit record,
                                                      const settings::SigningSettings& signing);

}  // namespace vz_lib::commit_builder
