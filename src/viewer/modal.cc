/*
 * Builds each dialog in its opening state, derives the keybindings help's page sizes from the
 * terminal height, and filters the file picker by an in-order match on lower-cased paths. The key
 * handlers call the filter after each query edit and recompute the page sizes on each mapped help
 * key.
 */
#include "viewer/modal.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/utf8.h"

namespace ombrel_cli {

KeybindingsPage keybindings_page(uint16_t rows, uint16_t total_lines) {
  KeybindingsPage p;
  const uint16_t p80 = static_cast<uint16_t>(static_cast<unsigned>(rows) * 80 / 100);
  // 80% of the rows, capped at the help plus 4 and floored at 5 so inner cannot wrap: 30 rows and
  // 40 lines give box 24, inner 22, max scroll 18, half 11.
  p.box = std::max<uint16_t>(std::min<uint16_t>(p80, term::sat_add(total_lines, 4)), 5);
  p.inner = static_cast<uint16_t>(p.box - 2);
  p.max_scroll = term::sat_sub(total_lines, p.inner);
  p.half = static_cast<uint16_t>(p.inner / 2);
  return p;
}

Modal Modal::keybindings(std::string title, std::vector<KeyBindSection> sections) {
  std::size_t total = 0;
  for (const KeyBindSection& s : sections) total += s.bindings.size() + 2;
  // Clamped to fit the 16-bit line count.
  const auto lines = static_cast<uint16_t>(std::min<std::size_t>(total, 65535));
  return Modal{KeybindingsDialog{std::move(title), std::move(sections), 0, lines}};
}

Modal Modal::file_picker(std::string title, std::vector<FilePickerItem> items) {
  std::vector<std::size_t> all(items.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  return Modal{FilePickerDialog{std::move(title), std::move(items), std::move(all), {}, 0}};
}

Modal Modal::annotations(std::string title, std::vector<std::string> previews, std::vector<Annotation> annotations) {
  return Modal{AnnotationsDialog{std::move(title), std::move(previews), std::move(annotations), {}, {}, 0}};
}

Modal Modal::global_search(std::string title, GlobalSearchState state) {
  return Modal{GlobalSearchDialog{std::move(title), std::make_unique<GlobalSearchState>(std::move(state))}};
}

Modal Modal::confirm(std::string title, std::string message) {
  return Modal{ConfirmDialog{std::move(title), std::move(message)}};
}

void Modal::update_filtered_indices(const std::vector<FilePickerItem>& items, std::string_view query,
                                    std::vector<std::size_t>& filtered, std::size_t& selected) {
  std::u32string wanted;
  decode_code_points(unicode_lower(query), wanted);
  std::u32string path;
  filtered.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Comparing code points lets a multi-byte letter match as one character.
    decode_code_points(unicode_lower(items[i].path), path);
    std::size_t k = 0;
    // Greedy: each path character takes the next wanted one, so "mrs" in "src/main.rs" takes m,
    // then the r and s of ".rs".
    for (char32_t c : path) {
      if (k < wanted.size() && c == wanted[k]) ++k;
    }
    if (k == wanted.size()) filtered.push_back(i);
  }
  // The old selection stays if it still fits; otherwise the last row is selected, or 0 when
  // nothing matches.
  if (selected >= filtered.size()) selected = filtered.empty() ? 0 : filtered.size() - 1;
}

}  // namespace ombrel_cli
