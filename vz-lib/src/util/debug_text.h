// The structural debug form of a value: a named record of fields, a named
// tuple, a list or a plain text. It is written on one line,
//   Name { a: 1, b: [2, 3], .. }
// or in the alternate form, one field or item per line, each followed by a
// comma, nested values indented by four spaces and a record left open with
// a last line "..":
//   Name {
//       a: 1,
//       b: [
//           2,
//           3,
//       ],
//       ..
//   }
// A record without fields is "Name" (or "Name { .. }" when left open) and an
// empty list "[]" in both forms.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vz_lib {

class DebugText {
 public:
  static DebugText plain(std::string text);
  static DebugText record(std::string name);
  static DebugText tuple(std::string name, std::vector<DebugText> items);
  static DebugText list(std::vector<DebugText> items);

  // Adds a field to a record.
  DebugText& field(std::string name, DebugText value);
  // Marks a record as showing only some of its fields.
  DebugText& etc();

  std::string one_line() const;
  std::string multi_line() const;

 private:
  enum class Kind { kPlain, kRecord, kTuple, kList };
  DebugText(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  void write(std::string& out, bool multi_line) const;

  Kind kind_;
  std::string text_;  // the plain text, or the record's or tuple's name
  std::vector<std::pair<std::string, DebugText>> items_;  // names empty but in records
  bool etc_ = false;
};

}  // namespace vz_lib
