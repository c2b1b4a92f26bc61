/*
 * Reads and writes the text of git commits and the binary entries of trees. parse_commit splits
 * the header lines, joining continuation lines, then checks the fields the store relies on.
 * parse_signature splits an author or committer value into name, e-mail, seconds and offset;
 * format_signature and format_commit write these back, and append_header turns embedded newlines
 * into continuation lines. parse_tree and format_tree form the same kind of pair for tree bytes,
 * with format_tree also sorting entries into git's order.
 */
#include "git/object_format.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "common/hex_digits.h"

namespace vz_lib::git_format {
namespace {

// Only the space character is trimmed; tabs and other whitespace stay.
std::string_view trim_spaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Any malformed text gives 0. "+0130" gives 1*3600 + 30*60 = 5400, and "-013015" gives -(3600 +
// 1800 + 15) = -5415.
int32_t parse_offset(std::string_view text) {
  if (text.size() != 5 && text.size() != 7) return 0;
  if (text[0] != '+' && text[0] != '-') return 0;
  const std::string_view digits = text.substr(1);
  if (!all_digits(digits)) return 0;
  auto two = [&](size_t at) { return (digits[at] - '0') * 10 + (digits[at + 1] - '0'); };
  int32_t seconds = two(0) * 3600 + two(2) * 60 + (digits.size() == 6 ? two(4) : 0);
  return text[0] == '-' ? -seconds : seconds;
}

// Each newline in value is followed by a space, so value "a\nb" under name "x" becomes "x a\n
// b\n", the continuation form parse_commit joins back.
void append_header(std::string& out, std::string_view name, std::string_view value) {
  out += name;
  out += ' ';
  for (char c : value) {
    out += c;
    if (c == '\n') out += ' ';
  }
  out += '\n';
}

}  // namespace

const HeaderField* RawCommit::find(std::string_view name) const {
  for (const auto& f : fields) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// Header lines run until the first empty line, and the bytes after it are the message; without an
// empty line the message stays empty. A line without a space is a field with an empty value. "tree
// T\nauthor A\ncommitter C\n\nhi" gives three fields and the message "hi".
std::expected<RawCommit, std::string> parse_commit(std::string_view bytes, size_t id_hex_len) {
  RawCommit commit;
  size_t pos = 0;
  bool ended = false;
  while (pos < bytes.size()) {
    size_t eol = bytes.find('\n', pos);
    if (eol == std::string_view::npos) eol = bytes.size();
    const std::string_view line = bytes.substr(pos, eol - pos);
    if (line.empty()) {
      ended = true;
      pos = eol + 1;
      break;
    }
    if (line.front() == ' ') {
      if (commit.fields.empty()) return std::unexpected("continuation line before any header field");
      auto& field = commit.fields.back();
      field.value += '\n';
      field.value += line.substr(1);
      // Stretches the field's extent over the continuation line, through its newline, or to the
      // end of the bytes when no newline closes it.
      field.end = std::min(eol + 1, bytes.size());
    } else {
      const size_t space = line.find(' ');
      if (space == 0) return std::unexpected("header line without a field name");
      HeaderField field;
      field.name = std::string(line.substr(0, space == std::string_view::npos ? line.size() : space));
      if (space != std::string_view::npos) field.value = std::string(line.substr(space + 1));
      field.begin = pos;
      field.end = std::min(eol + 1, bytes.size());
      commit.fields.push_back(std::move(field));
    }
    pos = eol + 1;
  }
  if (ended && pos <= bytes.size()) commit.message = std::string(bytes.substr(std::min(pos, bytes.size())));
  // An id must have exactly id_hex_len characters and pass is_lower_hex_text.
  auto is_id = [&](const std::string& v) { return v.size() == id_hex_len && common::is_lower_hex_text(v); };
  if (commit.fields.empty() || commit.fields[0].name != "tree" || !is_id(commit.fields[0].value)) {
    return std::unexpected("the commit does not start with a tree id");
  }
  for (const auto& f : commit.fields) {
    if (f.name == "parent" && !is_id(f.value)) return std::unexpected("malformed parent id");
  }
  // author and committer may appear anywhere among the fields; only their presence is checked.
  if (!commit.find("author")) return std::unexpected("the commit has no author");
  if (!commit.find("committer")) return std::unexpected("the commit has no committer");
  return commit;
}

// "Name <e> 1000 -0130" gives name "Name", e-mail "e", seconds 1000 and offset -5400.
std::expected<GitSignature, std::string> parse_signature(std::string_view line) {
  const size_t lt = line.find('<');
  const size_t gt = lt == std::string_view::npos ? lt : line.find('>', lt);
  if (gt == std::string_view::npos) return std::unexpected("malformed signature: no e-mail in angle brackets");
  GitSignature sig;
  sig.name = std::string(trim_spaces(line.substr(0, lt)));
  sig.email = std::string(trim_spaces(line.substr(lt + 1, gt - lt - 1)));
  std::string_view rest = trim_spaces(line.substr(gt + 1));
  const size_t space = rest.find(' ');
  const std::string_view secs = rest.substr(0, space);
  int64_t seconds = 0;
  auto [end, ec] = std::from_chars(secs.data(), secs.data() + secs.size(), seconds);
  // A time that is empty, negative or not all digits leaves seconds and offset at 0, but the name
  // and e-mail are still returned.
  if (ec != std::errc() || end != secs.data() + secs.size() || secs.empty() || secs[0] == '-') return sig;
  // A time above INT64_MAX / 1000 is treated the same way.
  if (seconds > INT64_MAX / 1000) return sig;
  sig.seconds = seconds;
  if (space != std::string_view::npos) sig.offset_seconds = parse_offset(trim_spaces(rest.substr(space + 1)));
  return sig;
}

std::string format_signature(const GitSignature& signature) {
  // floor_div rounds toward negative infinity: -5415 seconds gives -91 minutes and "-0131", while
  // 5415 gives 90 minutes and "+0130".
  const int64_t minutes = floor_div(signature.offset_seconds, 60);
  const int64_t abs_minutes = minutes < 0 ? -minutes : minutes;
  return fmt::format("{} <{}> {} {}{:02}{:02}", signature.name, signature.email, signature.seconds,
                     minutes < 0 ? '-' : '+', abs_minutes / 60, abs_minutes % 60);
}

// The order is tree, parents, author, committer, then the extra headers as given, a blank line and
// the message unchanged.
std::string format_commit(const CommitParts& parts) {
  std::string out;
  out.reserve(512 + parts.message.size());
  append_header(out, "tree", parts.tree_hex);
  for (const auto& parent : parts.parent_hexes) append_header(out, "parent", parent);
  append_header(out, "author", format_signature(parts.author));
  append_header(out, "committer", format_signature(parts.committer));
  for (const auto& [name, value] : parts.extra_headers) append_header(out, name, value);
  out += '\n';
  out += parts.message;
  return out;
}

// Each entry is "<octal mode> <name>\0" followed by id_len raw id bytes; empty bytes give no
// entries.
std::expected<std::vector<TreeEntry>, std::string> parse_tree(std::string_view bytes, size_t id_len) {
  std::vector<TreeEntry> entries;
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t space = bytes.find(' ', pos);
    if (space == std::string_view::npos) return std::unexpected("tree entry without a mode");
    const std::string_view mode_text = bytes.substr(pos, space - pos);
    uint32_t mode = 0;
    // At most seven octal digits, so mode stays below 8^7; "40000" reads as 040000, which is
    // kModeTree.
    if (mode_text.empty() || mode_text.size() > 7) return std::unexpected("malformed tree entry mode");
    for (char c : mode_text) {
      if (c < '0' || c > '7') return std::unexpected("malformed tree entry mode");
      mode = mode * 8 + static_cast<uint32_t>(c - '0');
    }
    const size_t nul = bytes.find('\0', space + 1);
    if (nul == std::string_view::npos) return std::unexpected("tree entry without a name end");
    // Checked before the id is taken, so an entry whose id runs past the end fails rather than
    // being cut.
    if (bytes.size() - (nul + 1) < id_len) return std::unexpected("tree entry id cut short");
    TreeEntry entry;
    entry.mode = mode;
    entry.name = std::string(bytes.substr(space + 1, nul - space - 1));
    if (entry.name.empty() || entry.name.find('/') != std::string::npos) {
      return std::unexpected("tree entry name is empty or holds \"/\"");
    }
    entry.id = std::string(bytes.substr(nul + 1, id_len));
    entries.push_back(std::move(entry));
    pos = nul + 1 + id_len;
  }
  return entries;
}

std::string format_tree(std::vector<TreeEntry> entries) {
  // A sub-tree sorts as if its name ended in "/": a file "a.txt" and a tree "a" give the keys
  // "a.txt" and "a/", and since '.' comes before '/', the file is written first.
  auto sort_key = [](const TreeEntry& e) {
    std::string k = e.name;
    if ((e.mode & 0170000) == kModeTree) k += '/';
    return k;
  };
  std::vector<std::pair<std::string, size_t>> order;
  order.reserve(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) order.emplace_back(sort_key(entries[i]), i);
  // Pairs compare by key and then by index, so entries with equal keys keep their input order.
  std::sort(order.begin(), order.end());
  std::string out;
  for (const auto& [key, i] : order) {
    const auto& e = entries[i];
    // {:o} writes the mode in octal without a leading zero: 040000 becomes "40000" and 0100644
    // becomes "100644".
    out += fmt::format("{:o} ", e.mode);
    out += e.name;
    out += '\0';
    out += e.id;
  }
  return out;
}

}  // namespace vz_lib::git_format
