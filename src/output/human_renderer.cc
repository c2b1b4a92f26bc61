/*
 * Turns one JSON value into blocks of text. render_human picks the form from the value's type.
 * render_object adds a block of field lines and then recurses into members that qualify as
 * sections. render_list adds a heading plus either a table (render_table) or bullet lines. Every
 * block lands in blocks_, and finish joins them with one empty line between, or gives dim "No
 * data." when nothing was added.
 */
#include "output/human_renderer.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/white_space.h"
#include "display/display_text.h"
#include "output/field_format.h"
#include "output/field_selection.h"
#include "output/keys.h"
#include "output/table_layout.h"

namespace ombrel_cli {

namespace {

constexpr std::string_view kNoData = "No data.";
constexpr size_t kFieldWidth = 96;
constexpr size_t kScalarWidth = 100;
constexpr size_t kBulletWidth = 100;
constexpr size_t kColumnlessBulletWidth = 80;
constexpr unsigned kSectionMinMembers = 4;

// Members with these keys are skipped by both the section search and the section loop in
// render_object.
bool is_hidden_key(std::string_view key) { return is_heavy_key(key) || is_metadata_key(key); }

// An object member that becomes a section of its own.
bool is_object_section(const nlohmann::json& value, size_t depth) {
  // At depth 0 an object with display data is a section when it has an array member or at least
  // kSectionMinMembers members; deeper, only the array rule counts. A five-member object without
  // arrays is therefore a section at the root but not one level down.
  if (!value.is_object() || !value_has_display_data(value)) return false;
  const bool arrays = has_array_member(value);
  if (depth > 0 && !arrays) return false;
  return arrays || value.size() >= kSectionMinMembers;
}

bool is_list_section(const nlohmann::json& value) { return value.is_array() && value_has_display_data(value); }

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

// Builds the table rules; reserve counts bytes, so a three-byte box character repeated width times
// is sized exactly.
std::string repeated(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out.append(piece);
  return out;
}

}  // namespace

HumanRenderer::HumanRenderer(std::optional<std::string> root_title, const HumanRenderOptions& options)
    : root_title_(std::move(root_title)),
      now_(options.now),
      width_(options.width),
      palette_(options.color),
      terminal_(options.terminal) {}

std::string HumanRenderer::safe(std::string_view text) const {
  // Only terminal output gets control characters made visible; a pipe receives key text unchanged.
  return terminal_ ? visible_controls(text) : std::string(text);
}

std::string HumanRenderer::label(std::string_view key) const { return safe(section_title(key)); }

void HumanRenderer::render_object(std::string_view title, const nlohmann::json& object, size_t depth) {
  if (!value_has_display_data(object)) return;

  // Decided before the field block is built, because it picks the root heading. The test repeats
  // the depth 0 rule of is_object_section; its result only matters when depth is 0.
  bool has_sections = false;
  for (auto it = object.begin(); it != object.end() && !has_sections; ++it) {
    if (is_hidden_key(it.key())) continue;
    has_sections = is_list_section(*it) ||
                   (it->is_object() && value_has_display_data(*it) &&
                    (has_array_member(*it) || it->size() >= kSectionMinMembers));
  }

  const auto fields = select_fields(object);
  if (!fields.empty()) {
    std::string heading;
    // A root object with sections is headed by the root title or "Overview"; any other object uses
    // the caller's title, which is "Details" at the root.
    if (depth == 0 && has_sections) {
      heading = root_title_ ? safe(*root_title_) : std::string("Overview");
    } else {
      heading = safe(title);
    }
    std::vector<std::string> lines{palette_.heading(heading)};
    for (const auto& [key, value] : fields) {
      const std::string text = format_field_value_at(key, *value, kFieldWidth, now_);
      const std::string styled = palette_.field_value(key, *value, text);
      // With colour, a green bullet and a bold label; without, a Markdown list item with the label
      // in bold asterisks.
      if (palette_.color()) {
        lines.push_back(fmt::format("  {} {}  {}", palette_.green("\u2022"), palette_.bold(label(key)), styled));
      } else {
        lines.push_back(fmt::format("- **{}:** {}", label(key), styled));
      }
    }
    blocks_.push_back(join(lines, "\n"));
  }

  std::vector<nlohmann::json::const_iterator> members;
  for (auto it = object.begin(); it != object.end(); ++it) members.push_back(it);
  // stable_sort keeps members of equal section_priority in the object's own iteration order.
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    return section_priority(a.key()) < section_priority(b.key());
  });
  for (const auto& it : members) {
    if (is_hidden_key(it.key())) continue;
    if (is_list_section(*it)) {
      // The total may exceed the array's size. With a sibling issueCount of 100, the tests expect
      // "+90 more" under ten shown items.
      render_list(label(it.key()), *it, list_total(object, it.key(), it->size()));
    } else if (is_object_section(*it, depth)) {
      render_object(label(it.key()), *it, depth + 1);
    }
  }
}

// Items without display data are counted but never shown; only the first kMaxListItems displayable
// items are kept, while the loop still counts every empty item.
void HumanRenderer::render_list(std::string_view title, const nlohmann::json& items, uint64_t total) {
  std::vector<const nlohmann::json*> shown;
  uint64_t without_data = 0;
  for (const nlohmann::json& item : items) {
    if (!value_has_display_data(item)) {
      ++without_data;
    } else if (shown.size() < kMaxListItems) {
      shown.push_back(&item);
    }
  }
  if (shown.empty()) return;

  std::vector<std::string> lines{palette_.heading(safe(title))};
  const bool all_objects =
      std::all_of(shown.begin(), shown.end(), [](const nlohmann::json* item) { return item->is_object(); });
  // Columns are sought only when every shown item is an object. If select_columns finds none,
  // those objects become bullets at the narrower columnless width.
  const std::vector<std::string> columns = all_objects ? select_columns(shown) : std::vector<std::string>{};
  if (!columns.empty()) {
    render_table(lines, shown, columns);
  } else {
    const size_t width = all_objects ? kColumnlessBulletWidth : kBulletWidth;
    for (const nlohmann::json* item : shown) lines.push_back("- " + compact_value(*item, width));
  }

  // Two clamped steps keep the unsigned count from wrapping. With 25 items, none empty, the count
  // is 25-0-10 = 15. With five items, two of them null, and a count of 5, it is 5-2-3 = 0, so no
  // line is added.
  uint64_t left_out = total > without_data ? total - without_data : 0;
  left_out = left_out > shown.size() ? left_out - shown.size() : 0;
  if (left_out > 0) lines.push_back(palette_.dim(fmt::format("+{} more", left_out)));
  blocks_.push_back(join(lines, "\n"));
}

void HumanRenderer::render_table(std::vector<std::string>& lines, const std::vector<const nlohmann::json*>& shown,
                                 const std::vector<std::string>& columns) const {
  std::vector<std::string> headers;
  for (const std::string& key : columns) headers.push_back(label(key));
  std::vector<std::vector<TableCell>> rows;
  for (const nlohmann::json* item : shown) {
    std::vector<TableCell> row;
    for (const std::string& key : columns) row.push_back(make_cell(*item, key, now_));
    rows.push_back(std::move(row));
  }
  const std::vector<size_t> widths = column_widths(headers, rows, width_);
  std::vector<bool> right(columns.size());
  // Each column's alignment is decided once from all its cells, so every row of a column lines up.
  for (size_t c = 0; c < columns.size(); ++c) right[c] = is_numeric_column(columns[c], rows, c);

  std::vector<std::string> header_cells, heavy, light;
  for (size_t c = 0; c < columns.size(); ++c) {
    header_cells.push_back(palette_.bold(pad_visible(headers[c], widths[c], right[c])));
    heavy.push_back(repeated("\u2501", widths[c]));
    light.push_back(repeated("\u2500", widths[c]));
  }
  // A bullet plus two spaces takes three columns, which is why the rules and rows below are
  // indented by three spaces.
  lines.push_back(fmt::format("{}  {}", palette_.green("\u2022"), join(header_cells, "  ")));
  lines.push_back("   " + palette_.table_rule(join(heavy, "  ")));

  for (size_t r = 0; r < rows.size(); ++r) {
    // Light rules separate rows but never precede the first, which sits right under the heavy
    // rule.
    if (r > 0) lines.push_back("   " + palette_.dim(join(light, "  ")));
    std::vector<std::vector<std::string>> wrapped;
    size_t height = 0;
    for (size_t c = 0; c < columns.size(); ++c) {
      // A row is as tall as its most-wrapped cell; shorter cells are filled with padded empty
      // parts.
      wrapped.push_back(wrap_cell_text(rows[r][c].text, widths[c]));
      height = std::max(height, wrapped.back().size());
    }
    for (size_t line = 0; line < height; ++line) {
      std::vector<std::string> texts;
      for (size_t c = 0; c < columns.size(); ++c) {
        const std::string part = line < wrapped[c].size() ? wrapped[c][line] : std::string();
        std::string filled = pad_visible(part, widths[c], right[c]);
        // Styling applies only to non-empty parts of cells that carry a value, so filler lines and
        // cells without a value stay plain.
        if (!part.empty() && rows[r][c].value != nullptr) {
          filled = palette_.field_value(columns[c], *rows[r][c].value, filled);
        }
        texts.push_back(std::move(filled));
      }
      lines.push_back("   " + join(texts, "  "));
    }
  }
}

std::string HumanRenderer::finish() const {
  if (blocks_.empty()) return palette_.dim(kNoData);
  return join(blocks_, "\n\n");
}

std::string render_human(const nlohmann::json& value, std::optional<std::string> root_title,
                         const HumanRenderOptions& options) {
  HumanRenderer renderer(std::move(root_title), options);
  // A separate palette styles text that is added with add_block rather than rendered by the
  // renderer.
  const Palette palette(options.color);
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      renderer.add_block(palette.dim(kNoData));
      break;
    case nlohmann::json::value_t::string: {
      const std::string& text = value.get_ref<const std::string&>();
      // A blank string adds no block, so finish yields "No data."; other strings are sanitised but
      // not shortened.
      if (!common::is_blank(text)) renderer.add_block(sanitize_text(text));
      break;
    }
    case nlohmann::json::value_t::array:
      renderer.render_list("Results", value, value.size());
      break;
    case nlohmann::json::value_t::object:
      renderer.render_object("Details", value, 0);
      break;
    default:
      // Booleans and numbers become one summary line, e.g. true gives "yes".
      renderer.add_block(compact_value(value, kScalarWidth));
      break;
  }
  return renderer.finish();
}

}  // namespace ombrel_cli
