#include "store/proto_util.h"

#include <fmt/format.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/stubs/logging.h>
#include <google/protobuf/wire_format.h>
#include <google/protobuf/wire_format_lite.h>

#include <mutex>

#include "protos/default_index.pb.h"
#include "protos/git_store.pb.h"
#include "protos/local_working_copy.pb.h"
#include "protos/simple_op_store.pb.h"
#include "protos/simple_store.pb.h"
#include "util/text_util.h"

namespace vz_lib::proto_util {
namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::internal::WireFormat;
using google::protobuf::internal::WireFormatLite;
using google::protobuf::io::CodedInputStream;

// The nesting the records of this system could ever need, many times over.
constexpr int kMaxDepth = 64;

std::string field_name(const Descriptor& message, const FieldDescriptor* field, uint32_t number) {
  if (field != nullptr) return fmt::format("{}.{}", message.name(), field->name());
  return fmt::format("{}.{}", message.name(), number);
}

std::unexpected<std::string> failure(std::string_view where, std::string_view problem) {
  return std::unexpected(fmt::format("failed to decode {}: {}", where, problem));
}

// Sets `unknown` when a field the descriptor does not know is met.
std::expected<void, std::string> check(const Descriptor& descriptor, std::string_view bytes, int depth,
                                       bool& unknown) {
  if (depth > kMaxDepth) return failure(descriptor.name(), "nested too deeply");
  CodedInputStream in(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
  for (;;) {
    const uint32_t tag = in.ReadTag();
    if (tag == 0) {
      if (in.CurrentPosition() == static_cast<int>(bytes.size())) return {};
      return failure(descriptor.name(), "invalid tag");
    }
    const uint32_t number = WireFormatLite::GetTagFieldNumber(tag);
    const auto wire_type = WireFormatLite::GetTagWireType(tag);
    const FieldDescriptor* field = descriptor.FindFieldByNumber(static_cast<int>(number));
    if (field == nullptr) unknown = true;
    if (field != nullptr) {
      const auto want = WireFormat::WireTypeForFieldType(field->type());
      const bool packed_ok = field->is_packable() && wire_type == WireFormatLite::WIRETYPE_LENGTH_DELIMITED;
      if (wire_type != want && !packed_ok) {
        return failure(field_name(descriptor, field, number),
                       fmt::format("wrong wire type {}", static_cast<int>(wire_type)));
      }
    }
    switch (wire_type) {
      case WireFormatLite::WIRETYPE_VARINT: {
        uint64_t ignored;
        if (!in.ReadVarint64(&ignored)) return failure(field_name(descriptor, field, number), "invalid varint");
        break;
      }
      case WireFormatLite::WIRETYPE_FIXED64: {
        uint64_t ignored;
        if (!in.ReadLittleEndian64(&ignored)) return failure(field_name(descriptor, field, number), "truncated");
        break;
      }
      case WireFormatLite::WIRETYPE_FIXED32: {
        uint32_t ignored;
        if (!in.ReadLittleEndian32(&ignored)) return failure(field_name(descriptor, field, number), "truncated");
        break;
      }
      case WireFormatLite::WIRETYPE_LENGTH_DELIMITED: {
        uint32_t length;
        if (!in.ReadVarint32(&length)) return failure(field_name(descriptor, field, number), "invalid length");
        const int start = in.CurrentPosition();
        if (length > bytes.size() - static_cast<size_t>(start)) {
          return failure(field_name(descriptor, field, number), "truncated");
        }
        const std::string_view payload = bytes.substr(static_cast<size_t>(start), length);
        if (field != nullptr && field->type() == FieldDescriptor::TYPE_STRING && !is_valid_utf8(payload)) {
          return failure(field_name(descriptor, field, number), "invalid UTF-8");
        }
        if (field != nullptr && field->type() == FieldDescriptor::TYPE_MESSAGE) {
          auto nested = check(*field->message_type(), payload, depth + 1, unknown);
          if (!nested) return nested;
        }
        in.Skip(static_cast<int>(length));
        break;
      }
      case WireFormatLite::WIRETYPE_START_GROUP:
      case WireFormatLite::WIRETYPE_END_GROUP:
        // Unknown groups are skipped by the library; known fields are never groups here.
        if (!WireFormatLite::SkipField(&in, tag)) {
          return failure(field_name(descriptor, field, number), "invalid group");
        }
        break;
      default:
        return failure(field_name(descriptor, field, number), "invalid wire type");
    }
  }
}

}  // namespace

namespace {

// The record schemas register with the library's pool on their first use,
// not while the program starts (the build takes that registration out of the
// generated files). The library adds a schema to the pool's database without
// the lock its readers take, so the first uses of two schemas on two threads
// could race: every schema is registered here at once, before any record is
// checked, and nothing is left to add afterwards. A new schema file is added
// to this list.
void register_record_schemas() {
  static std::once_flag once;
  std::call_once(once, [] {
    protos::default_index::SegmentControl::descriptor();
    protos::git_store::Commit::descriptor();
    protos::local_working_copy::MaterializedConflictData::descriptor();
    protos::simple_op_store::RefConflictLegacy::descriptor();
    protos::simple_store::TreeValue::descriptor();
  });
}

std::expected<void, std::string> parse(google::protobuf::Message& message, std::string_view bytes,
                                       bool keep_unknown) {
  silence_library_logging();
  register_record_schemas();
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return failure(message.GetDescriptor()->name(), "too large");
  bool unknown = false;
  auto checked = check(*message.GetDescriptor(), bytes, 0, unknown);
  if (!checked) return checked;
  if (!message.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    return failure(message.GetDescriptor()->name(), "invalid message");
  }
  // Discarding walks every nested message: only done when there is
  // something to discard.
  if (unknown && !keep_unknown) message.DiscardUnknownFields();
  return {};
}

}  // namespace

std::expected<void, std::string> parse_strict(google::protobuf::Message& message, std::string_view bytes) {
  return parse(message, bytes, true);
}

std::expected<void, std::string> parse_strict_known(google::protobuf::Message& message, std::string_view bytes) {
  return parse(message, bytes, false);
}

std::string encode(const google::protobuf::MessageLite& message) {
  std::string out;
  out.resize(message.ByteSizeLong());
  message.SerializeWithCachedSizesToArray(reinterpret_cast<uint8_t*>(out.data()));
  return out;
}

void silence_library_logging() {
  static std::once_flag once;
  std::call_once(once, [] { google::protobuf::SetLogHandler(nullptr); });
}

}  // namespace vz_lib::proto_util
