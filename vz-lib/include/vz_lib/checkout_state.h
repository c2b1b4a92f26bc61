// The `checkout` file of a local working copy's state directory: the
// operation at which the working copy was last brought up to date and the
// name of the workspace it belongs to, stored as one Checkout record.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "vz_lib/op_store.h"
#include "vz_lib/working_copy_error.h"

namespace vz_lib::local_working_copy {

struct CheckoutState {
  op_store::OperationId operation_id;  // raw bytes as stored; may be empty
  op_store::WorkspaceNameBuf workspace_name;

  friend bool operator==(const CheckoutState&, const CheckoutState&) = default;

  // Reads `<state_dir>/checkout`. An absent or empty name reads "default".
  // A missing or unreadable file, or content that does not decode, fails with
  // "Failed to read checkout state" and the underlying error as cause.
  static std::expected<CheckoutState, working_copy::WorkingCopyStateError> load(
      const std::filesystem::path& state_dir);

  // Replaces `<state_dir>/checkout` atomically (temporary file, sync,
  // rename); empty fields are left out. Fails with "Failed to write checkout
  // state", leaving any previous file as it was.
  std::expected<void, working_copy::WorkingCopyStateError> save(const std::filesystem::path& state_dir) const;
};

// The record's decoding and encoding alone, for the file readers above and
// for fuzzing: `bytes` is the whole file. The error is the decoder's text.
std::expected<CheckoutState, std::string> decode_checkout(std::string_view bytes);
std::string encode_checkout(const CheckoutState& state);

}  // namespace vz_lib::local_working_copy
