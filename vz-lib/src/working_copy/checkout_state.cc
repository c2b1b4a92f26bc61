/*
 * Reads and writes the working copy's checkout record: an operation id and a workspace name, kept
 * as a protobuf message in the file "checkout" inside the state directory. decode_checkout and
 * encode_checkout convert between CheckoutState and the message bytes. load reads the file and
 * decodes it. save encodes the state, writes it to a temporary file in the same directory, then
 * persists that file as "checkout". Each failure from the file layer or the parser is wrapped in a
 * WorkingCopyStateError whose message only says whether reading or writing failed; the cause goes
 * along as its source.
 */
#include "vz_lib/checkout_state.h"

#include "protos/local_working_copy.pb.h"
#include "store/proto_util.h"
#include "vz_lib/backend.h"
#include "vz_lib/file_util.h"

namespace vz_lib::local_working_copy {

namespace {

namespace pb = protos::local_working_copy;
using backend::system_error;
using working_copy::WorkingCopyStateError;

// Used when the stored name is empty, so an empty file, or one saved from a default state, still
// loads with a usable name.
constexpr std::string_view kDefaultWorkspaceName = "default";

// Open, read and decode failures all share this one message; callers can only tell them apart
// through the attached cause.
std::unexpected<WorkingCopyStateError> read_failed(ErrorPtr cause) {
  return std::unexpected(WorkingCopyStateError{"Failed to read checkout state", std::move(cause)});
}

std::unexpected<WorkingCopyStateError> write_failed(std::error_code code) {
  return std::unexpected(WorkingCopyStateError{"Failed to write checkout state", system_error(code)});
}

}  // namespace

std::expected<CheckoutState, std::string> decode_checkout(std::string_view bytes) {
  pb::Checkout proto;
  // Strict parsing rejects malformed bytes. Absent fields decode to empty values, so empty input
  // gives an empty id and, below, the default name.
  if (auto parsed = proto_util::parse_strict(proto, bytes); !parsed) return std::unexpected(parsed.error());
  CheckoutState state{op_store::OperationId::from_bytes(proto.operation_id()), proto.workspace_name()};
  if (state.workspace_name.empty()) state.workspace_name = kDefaultWorkspaceName;
  return state;
}

std::string encode_checkout(const CheckoutState& state) {
  pb::Checkout proto;
  proto.set_operation_id(std::string(state.operation_id.as_byte_view()));
  proto.set_workspace_name(state.workspace_name);
  return proto_util::encode(proto);
}

std::expected<CheckoutState, WorkingCopyStateError> CheckoutState::load(const std::filesystem::path& state_dir) {
  auto file = file_util::open_for_reading(state_dir / "checkout");
  if (!file) return read_failed(system_error(file.error()));
  auto bytes = file_util::read_to_end(*file);
  if (!bytes) return read_failed(system_error(bytes.error()));
  auto state = decode_checkout(*bytes);
  if (!state) return read_failed(make_error(std::move(state.error())));
  return std::move(*state);
}

std::expected<void, WorkingCopyStateError> CheckoutState::save(const std::filesystem::path& state_dir) const {
  // The content reaches "checkout" only through the final persist step. The tests expect that a
  // failure at any step leaves the earlier file in place and no temporary file behind.
  auto temp = file_util::TempFile::create_in(state_dir);
  if (!temp) return write_failed(temp.error());
  if (auto written = temp->file().write_all(encode_checkout(*this)); !written) return write_failed(written.error());
  auto persisted = file_util::persist_temp_file(std::move(*temp), state_dir / "checkout");
  if (!persisted) return write_failed(persisted.error());
  return {};
}

}  // namespace vz_lib::local_working_copy
