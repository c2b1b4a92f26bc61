// The logs of one CI run as terminal output: the answer of
// GET /v1/ci/jobs/{run}/logs split into components (action logs, standard
// output, standard error, or one fallback text), printed once, or printed
// piece by piece while following (only what is new since the last poll).
//
//   {"actionLogs": {"build": "...", "lint": "..."}, "stdout": "...",
//    "stderr": "...", "done": false}
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/chunked_text.h"
#include "base/json_reader.h"
#include "base/rfc3339.h"
#include "error.h"

namespace ombrel_cli::ombrel {

// A log text of a CiLogsAnswer as the answer writes it, escapes and all:
// the bytes between the string's quotes, in the answer's text, decoded
// there only as far as need be (see ci_log_delta).
struct CiLogEscapedText {
  char* bytes = nullptr;
  size_t size = 0;
};

// One printable piece of a logs answer.
struct CiLogComponent {
  // "action:{name}", "stdout", "stderr" or "logs"; distinct within a list.
  std::string label;
  // The log text, unchanged (possibly empty); a view into the answer, or
  // into what CiLogComponents holds. Empty while `escaped` holds the text.
  std::string_view content;
  // Only the "stderr" component goes to standard error.
  bool to_stderr = false;
  // Standard output and standard error of a CiLogsAnswer when they hold
  // escapes: following reads answers of many megabytes whose logs mostly
  // repeat what was printed, and compares them with it without first
  // writing them out decoded.
  CiLogEscapedText escaped;
};

class CiLogsAnswer;

// The components of an answer, in printing order. Those of a JSON value live
// no longer than the value; those of a CiLogsAnswer hold its text.
class CiLogComponents {
 public:
  std::vector<CiLogComponent> list;

  // The memory of the answer's text, once the components are no longer
  // needed (empty for those of a JSON value): following reads the next
  // answer into it.
  std::string release_text() &&;

 private:
  friend class CiLogsAnswer;
  friend CiLogComponents ci_log_components(const nlohmann::json& answer);
  // Appends the "logs" component of the fallback text, when there is one.
  void add_fallback(std::optional<std::string> text);

  // The text of the answer the components view, and the fallback text
  // copied out of it by the shared lookup; held on the heap so that views of
  // them survive moves.
  std::unique_ptr<std::string> answer_text_;
  std::unique_ptr<std::string> fallback_;
};

// The components of a logs answer:
//   1. every string member of an "actionLogs" object, as "action:{name}",
//      ordered by first_ci_log_timestamp (timed logs first, earlier instants
//      first, offsets applied), then by name in byte order;
//   2. a string "stdout"; 3. a string "stderr" (to standard error);
// and only when these give nothing, "logs": the first non-blank "logs",
// "text" or "body" string found anywhere (find_string_key).
CiLogComponents ci_log_components(const nlohmann::json& answer);

// The instant at the start of a log: its first line that holds something
// once white space and then leading byte-order marks are removed decides;
// its first token (up to white space) must be an RFC 3339 date-time, else
// there is none. Later lines are never looked at.
std::optional<Rfc3339Instant> first_ci_log_timestamp(std::string_view text);

// One answer of following, read from its text without building its value:
// a log of many megabytes is read in place, and only the members the
// components come from are decoded (in place, as the text is owned).
class CiLogsAnswer {
 public:
  // Reads an answer's text (request_read hands an empty answer over as
  // "null"); the JsonError of parse_json when it is not JSON.
  static std::expected<CiLogsAnswer, JsonError> read(std::string text);

  // The answer is an object whose "done" is the boolean true.
  bool done() const { return done_; }

  // The answer as a JSON value; only before components() or release_text(),
  // which take the text away.
  std::expected<nlohmann::json, JsonError> value() const;

  // The components ci_log_components gives for value(), made from the text
  // itself, which they take along.
  CiLogComponents components() &&;

  // The memory of the text, when neither value() nor components() is
  // wanted (see CiLogComponents::release_text).
  std::string release_text() &&;

 private:
  CiLogsAnswer(std::unique_ptr<std::string> text, JsonOutline outline, bool done)
      : text_(std::move(text)), outline_(std::move(outline)), done_(done) {}

  std::unique_ptr<std::string> text_;
  JsonOutline outline_;
  bool done_ = false;
};

class PrintedCiLogs;

// A piece of text to print, and where.
struct CiLogPiece {
  std::string_view text;
  bool to_stderr = false;
};

// The new pieces of `components` against `printed`, which is updated:
//   no entry for the label            whole text       entry = text
//   entry is a prefix of the text     the rest         entry = text
//   text is a shorter prefix of entry nothing          entry kept
//   neither is a prefix of the other  whole text       entry = text
// Empty pieces are left out. The pieces view the components' texts.
// Labels missing from `components` keep their entries, and kept entries
// their texts, as far as PrintedCiLogs says. Escaped texts are decoded
// where they lie: when the entry is a prefix of the text only the rest is
// (and `content` stays empty), else all of it.
std::vector<CiLogPiece> ci_log_delta(CiLogComponents& components, PrintedCiLogs& printed);

// What following has printed so far: label to the text taken as printed,
// held in pieces (a log of many megabytes grows by a little on each poll).
//
// A label missing from an answer keeps its entry, so that an answer that
// leaves a log out for a moment does not print it again; a label whose text
// is a shorter prefix of its entry keeps the entry whole, so that a log cut
// short for a moment does not print again what was printed. Neither at any
// cost: a server that names its logs anew at every poll, or that keeps
// every earlier log present cut to a byte beside a new one, would otherwise
// make the entries grow by a whole answer per poll. What the entries hold
// beyond the texts of the answer under way (the entries of missing labels,
// and what lies past the text in a kept entry) is kept while it is no more
// than the largest answer's labels and texts together; beyond that, the
// entries whose whole text an answer held longest ago give way first: a
// missing label's entry is dropped (the label, should it come back, is
// printed whole), a kept entry is cut to the label's text. This is done
// before the answer's texts are taken, so what is held stays within twice
// the largest answer's logs at every moment, whatever the server sends.
class PrintedCiLogs {
 public:
  // The bytes held, labels and texts of every entry together.
  size_t retained_bytes() const;
  // Whether `label` has an entry.
  bool remembers(std::string_view label) const { return entries_.contains(label); }

 private:
  friend std::vector<CiLogPiece> ci_log_delta(CiLogComponents& components, PrintedCiLogs& printed);

  struct Entry {
    ChunkedText text;
    uint64_t last_poll = 0;   // the poll whose answer last had the label
    uint64_t whole_poll = 0;  // the poll whose answer last held the whole text
  };
  using Entries = std::map<std::string, Entry, std::less<>>;
  // A component of the poll under way against its entry.
  struct Taken;

  // Gives way where the entries hold more beyond the answer of the poll
  // under way (`taken`, its components) than largest_answer_ allows.
  void give_way(const std::vector<Taken>& taken);
  // Entry size as retained_bytes counts it.
  static size_t bytes_of(const Entries::value_type& entry) { return entry.first.size() + entry.second.text.size(); }

  Entries entries_;
  uint64_t polls_ = 0;
  // The most an answer's labels and texts have held together.
  size_t largest_answer_ = 0;
};

// `text` made safe for a terminal: colour sequences (ESC "[" digits, ";" or
// ":" then "m") are kept, every other control character and escape
// sequence is made visible (visible_controls).
std::string ci_log_text_for_terminal(std::string_view text);

// Writes one piece to its stream and flushes it; text going to a terminal
// passes ci_log_text_for_terminal first. A failure on standard output is an
// IoError; standard error's is ignored.
CliResult<> write_ci_log_piece(const CiLogPiece& piece);

// `omb ci logs` without --follow, and `omb ci watch`: with `json` the whole
// answer by print_json; else every non-empty component by
// write_ci_log_piece, or, when there is no component, the answer through the
// human renderer.
CliResult<> emit_ci_logs(const nlohmann::json& answer, bool json);

// One poll of following: writes the pieces of ci_log_delta. An answer
// without components prints nothing.
CliResult<> emit_ci_log_delta(CiLogComponents& components, PrintedCiLogs& printed);

// The wait between two polls from OMBREL_CLI_CI_LOG_POLL_INTERVAL_MS.
std::chrono::milliseconds ci_log_follow_interval();

// The wait for a raw value of that variable (none: unset): white space
// around it ignored, an optional "+", then decimal digits fitting in 64 bits;
// 0, anything else, and bytes that are not UTF-8 give 1000 ms. A value
// beyond what the duration holds is saturated to its maximum.
std::chrono::milliseconds ci_log_follow_interval_from(const std::optional<std::string>& raw);

}  // namespace ombrel_cli::ombrel
