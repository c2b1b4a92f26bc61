/*
 * Builds and renders DebugText trees: the factories create a plain, record, tuple or list node,
 * and field and etc extend records only. one_line and multi_line both call the recursive write
 * with a flag. Each child is rendered into its own string first and then copied in, so in the
 * multi-line form append_indented can push every line of the child one level deeper.
 */
#include "util/debug_text.h"

#include "util/invariant.h"

namespace vz_lib {
namespace {

constexpr std::string_view kIndent = "    ";

// Appends `text`, indenting every line after the first.
void append_indented(std::string& out, std::string_view text) {
  size_t start = 0;
  // Each newline is followed by an indent, so "a\nb" becomes "a\n    b". The first line gets none
  // because the caller has already indented it.
  for (size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', start)) {
    out += text.substr(start, lf + 1 - start);
    out += kIndent;
    start = lf + 1;
  }
  out += text.substr(start);
}

}  // namespace

DebugText DebugText::plain(std::string text) { return DebugText(Kind::kPlain, std::move(text)); }

DebugText DebugText::record(std::string name) { return DebugText(Kind::kRecord, std::move(name)); }

DebugText DebugText::tuple(std::string name, std::vector<DebugText> items) {
  DebugText out(Kind::kTuple, std::move(name));
  // Tuple and list items carry empty names, which write takes as a sign to print no "name: "
  // prefix.
  for (auto& item : items) out.items_.emplace_back(std::string(), std::move(item));
  return out;
}

DebugText DebugText::list(std::vector<DebugText> items) {
  DebugText out(Kind::kList, std::string());
  for (auto& item : items) out.items_.emplace_back(std::string(), std::move(item));
  return out;
}

DebugText& DebugText::field(std::string name, DebugText value) {
  if (kind_ != Kind::kRecord) invariant_failed("a field added to a debug text that is not a record");
  items_.emplace_back(std::move(name), std::move(value));
  return *this;
}

DebugText& DebugText::etc() {
  if (kind_ != Kind::kRecord) invariant_failed("a debug text that is not a record left open");
  etc_ = true;
  return *this;
}

std::string DebugText::one_line() const {
  std::string out;
  write(out, false);
  return out;
}

std::string DebugText::multi_line() const {
  std::string out;
  write(out, true);
  return out;
}

void DebugText::write(std::string& out, bool multi_line) const {
  out += text_;
  if (kind_ == Kind::kPlain) return;
  // With no items, brackets are written only for a list, so an empty record or tuple is just its
  // name.
  if (items_.empty()) {
    if (kind_ == Kind::kList) out += "[]";
    if (etc_) out += " { .. }";
    return;
  }
  const char* open = kind_ == Kind::kRecord ? " {" : kind_ == Kind::kTuple ? "(" : "[";
  const char* close = kind_ == Kind::kRecord ? "}" : kind_ == Kind::kTuple ? ")" : "]";
  out += open;
  for (size_t i = 0; i < items_.size(); ++i) {
    const auto& [name, value] = items_[i];
    std::string item = name.empty() ? std::string() : name + ": ";
    value.write(item, multi_line);
    if (multi_line) {
      out += '\n';
      out += kIndent;
      append_indented(out, item);
      out += ',';
    } else {
      // In the one-line form only records put a space after the opener and before the closer,
      // giving "R { a: 1 }" but "Pos(5)".
      out += i == 0 ? (kind_ == Kind::kRecord ? " " : "") : ", ";
      out += item;
    }
  }
  if (etc_) out += multi_line ? std::string("\n").append(kIndent).append("..") : std::string(", ..");
  if (multi_line) {
    out += '\n';
  } else if (kind_ == Kind::kRecord) {
    out += ' ';
  }
  out += close;
}

}  // namespace vz_lib
