// The JSON output path every data command shares.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/json_writer.h"
#include "error.h"

namespace ombrel_cli {

// Writes `value` to standard output as pretty JSON (two-space indentation,
// members in byte order of their keys) followed by one line feed. A value
// nested deeper than kMaxJsonDepth levels is a JsonError ("recursion limit
// exceeded") and nothing is written; a failed write is an IoError.
// On a terminal, C1 controls (U+0080..U+009F) and DEL in strings, which
// JSON allows raw, are written as \u escapes of the same value.
CliResult<> print_json(const nlohmann::json& value);

// print_json of the value of `text` (a text parse_json accepts) with the
// strings `rewrite` picks rewritten (see json_text_pretty_to), written from
// the text without building the value.
CliResult<> print_json_text(std::string_view text, const JsonStringRewrite* rewrite = nullptr);

// Writes the object {KEY: TEXT} to standard output byte for byte as
// print_json writes it, with TEXT taken in pieces as they are made: each
// piece is escaped as it comes and the escaped text written in pieces of
// about 64 KiB, so a long text is never held whole. A character cut between
// two pieces is joined before it is escaped. Nothing is written until
// about 64 KiB have gathered, so a producer that fails before then leaves
// standard output untouched; one that fails later leaves the object cut
// short.
class JsonTextMemberWriter {
 public:
  explicit JsonTextMemberWriter(std::string_view key);
  JsonTextMemberWriter(const JsonTextMemberWriter&) = delete;
  JsonTextMemberWriter& operator=(const JsonTextMemberWriter&) = delete;

  // Takes the next piece of TEXT; false once a write has failed (the piece
  // and all after it are dropped).
  bool append(std::string_view piece);
  // Writes the rest of TEXT, the end of the object and a line feed. The
  // IoError of the first failed write, if any.
  CliResult<> finish();
  // The first write's failure, if one failed.
  const std::optional<OmbrelCliError>& failure() const { return failure_; }

 private:
  void escape(std::string_view text);
  bool write_gathered();

  bool terminal_;
  std::string gathered_;  // escaped text not yet written
  std::string held_;      // the start of a character the next piece may complete
  std::optional<OmbrelCliError> failure_;
};

// `text` (JSON text as the JSON writer makes it) with every DEL and every
// UTF-8 encoded U+0080..U+009F written as a lower-case \u00xx escape; other
// bytes unchanged. Those characters only occur inside strings, so the result
// reads back to the same value.
std::string json_text_for_terminal(std::string_view text);

}  // namespace ombrel_cli
