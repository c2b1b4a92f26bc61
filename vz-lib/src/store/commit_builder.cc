/*
 * Decides whether a commit record is signed when written, and writes it through the store, passing
 * a signing callback when it is. Any signature the record already carries is discarded first, so a
 * stored signature is always a new one made over the data being written.
 */
#include "vz_lib/commit_builder.h"

#include "vz_lib/store.h"

namespace vz_lib::commit_builder {

// Without a signer able to sign, nothing is signed, even under kForce. kKeep signs only a record
// that carried a signature and is authored by the configured user; kOwn signs any record with that
// author email.
bool should_sign(const store::Store& store, const backend::Commit& record, const settings::SigningSettings& signing) {
  if (!store.signer().can_sign()) return false;
  const bool own = record.author.email == signing.user_email;
  switch (signing.behavior) {
    case signing::SignBehavior::kDrop:
      return false;
    case signing::SignBehavior::kKeep:
      return record.secure_sig.has_value() && own;
    case signing::SignBehavior::kOwn:
      return own;
    case signing::SignBehavior::kForce:
      break;
  }
  return true;
}

backend::BackendResult<commit::Commit> write_to_store(const std::shared_ptr<const store::Store>& store,
                                                      backend::Commit record,
                                                      const settings::SigningSettings& signing) {
  const bool sign = should_sign(*store, record, signing);
  // The old signature is dropped in both branches, because it covers data that no longer matches
  // the record.
  record.secure_sig.reset();
  if (!sign) return store->write_commit(std::move(record), nullptr);
  const signing::Signer& signer = store->signer();
  const std::optional<std::string_view> key =
      signing.key ? std::optional<std::string_view>(*signing.key) : std::nullopt;
  // The callback holds the signer by reference and a view into signing.key, so it is valid only
  // during this write_commit call.
  const backend::SigningFn sign_with = [&signer, key](std::string_view data) { return signer.sign(data, key); };
  return store->write_commit(std::move(record), &sign_with);
}

}  // namespace vz_lib::commit_builder
