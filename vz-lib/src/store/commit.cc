/*
 * Pairs a stored commit record with its id and the store it came from, loading parent commits and
 * building the merged tree on demand. Builds the text labels that name commits in conflicts. A
 * label is the first 8 characters of the change id and of the commit id, followed by the
 * description's first line, trimmed and stripped of control characters.
 */
#include "vz_lib/commit.h"

#include <fmt/format.h>

#include "common/white_space.h"
#include "vz_lib/store.h"

namespace vz_lib::commit {
namespace {

// "{:.8}" cuts each formatted id to 8 characters, giving labels such as "zzzzzzzz abababab".
std::string short_label(const Commit& commit) {
  return fmt::format("{:.8} {:.8}", commit.change_id(), commit.id());
}

// Whether the UTF-8 sequence starting at `s[i]` is a control character
// (U+0000 to U+001F, U+007F to U+009F); returns its length, or 0.
size_t control_length(std::string_view s, size_t i) {
  const auto c = static_cast<uint8_t>(s[i]);
  // C0 controls and DEL are a single byte each.
  if (c < 0x20 || c == 0x7f) return 1;
  // C1 controls U+0080 to U+009F are encoded as 0xC2 followed by 0x80 to 0x9F. The bounds check
  // leaves a lone 0xC2 at the end of the string in place.
  if (c == 0xc2 && i + 1 < s.size()) {
    const auto next = static_cast<uint8_t>(s[i + 1]);
    if (next >= 0x80 && next <= 0x9f) return 2;
  }
  return 0;
}

// Tabs count as controls too, so "fix\tparser" becomes "fixparser".
std::string without_control_characters(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size();) {
    if (const size_t n = control_length(line, i)) {
      i += n;
      continue;
    }
    out += line[i++];
  }
  return out;
}

}  // namespace

Commit::Commit(std::shared_ptr<const store::Store> store, backend::CommitId id,
               std::shared_ptr<const backend::Commit> data)
    : store_(std::move(store)), id_(std::move(id)), data_(std::move(data)) {}

backend::BackendResult<std::vector<Commit>> Commit::parents() const {
  std::vector<Commit> parents;
  parents.reserve(data_->parents.size());
  for (const auto& id : data_->parents) {
    auto parent = store_->get_commit(id);
    // The first parent that fails to load ends the call with its error, and any parents already
    // loaded are dropped.
    if (!parent) return std::unexpected(std::move(parent.error()));
    parents.push_back(std::move(*parent));
  }
  return parents;
}

merged_tree::MergedTree Commit::tree() const {
  return merged_tree::MergedTree(store_, data_->root_tree,
                                 conflict_labels::ConflictLabels::from_merge(data_->conflict_labels));
}

std::string Commit::conflict_label() const {
  std::string label = short_label(*this);
  const std::string_view description = data_->description;
  if (description.empty()) return label;
  std::string_view line = description.substr(0, description.find('\n'));
  // A trailing CR is removed only when a newline followed it, so "subject\r\nbody" gives
  // "subject".
  if (line.size() < description.size() && line.ends_with('\r')) line.remove_suffix(1);
  // Trimming runs before control characters are removed, so a space behind a leading control byte
  // survives: "\x01 lead" gives " lead".
  return fmt::format("{} \"{}\"", label, without_control_characters(common::trim(line)));
}

std::string conflict_label_for_commits(std::span<const Commit> commits) {
  if (commits.empty()) return std::string();
  // A single commit's label includes its subject; several commits get only their short labels,
  // joined by ", ".
  if (commits.size() == 1) return commits[0].conflict_label();
  std::string out;
  for (const auto& commit : commits) {
    if (!out.empty()) out += ", ";
    out += short_label(commit);
  }
  return out;
}

}  // namespace vz_lib::commit
