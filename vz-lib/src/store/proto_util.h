// Strict reading of the engine's protocol-buffer records. The library's own
// parser files a known field that arrives with the wrong wire type among the
// unknown fields and logs invalid UTF-8 before refusing it; stored records
// that break either rule are corrupt, and the reader must say so as an error
// naming the message and field.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace google::protobuf {
class Message;
class MessageLite;
}  // namespace google::protobuf

namespace vz_lib::proto_util {

// Walks the encoded message against its descriptor (nested messages
// included), then parses it into `message`. Fails on truncated data, a bad
// varint or tag, a known field with the wrong wire type, or a string field
// that is not UTF-8, with a text such as
// "failed to decode Commit.parents: wrong wire type 0".
std::expected<void, std::string> parse_strict(google::protobuf::Message& message, std::string_view bytes);

// parse_strict, then drops the fields (at any depth) that the message's
// schema does not know.
std::expected<void, std::string> parse_strict_known(google::protobuf::Message& message, std::string_view bytes);

// The message encoded into one buffer of exactly its encoded length.
std::string encode(const google::protobuf::MessageLite& message);

// Stops the protocol-buffer library from writing log lines of its own; the
// engine never prints. Idempotent and thread-safe.
void silence_library_logging();

}  // namespace vz_lib::proto_util
