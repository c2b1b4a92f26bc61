// The generic human view of a JSON value: fields, sections, tables and
// bullet lists, decided by the value's shape and by key vocabularies, never
// by the command that produced it.
//
// With colour off the text reads as Markdown:
//   ## Overview
//   - **Number:** 12
//   - **State:** 🟢 Open
//
//   ## Labels
//   - frontend
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "output/palette.h"

namespace ombrel_cli {

// How one rendering looks: the width tables may use, colour, whether the
// text goes to a terminal (names built from keys then get their control
// characters made visible), and the moment relative times count from.
struct HumanRenderOptions {
  size_t width = 120;
  bool color = false;
  bool terminal = false;
  int64_t now = 0;
};

// Collects the blocks of one rendering; made, filled by one top-level
// render call and joined.
class HumanRenderer {
 public:
  HumanRenderer(std::optional<std::string> root_title, const HumanRenderOptions& options);

  // Appends the blocks of an object: one block of field lines headed by
  // `title` (by the root title or "Overview" instead, for a root object with
  // sections), then one block per section. `depth` is 0 for the value being
  // printed.
  void render_object(std::string_view title, const nlohmann::json& object, size_t depth);

  // Appends the block of an array: a heading, a table (objects with columns)
  // or bullet lines, and "+{n} more" when `total` stands for more items than
  // the at most 10 shown.
  void render_list(std::string_view title, const nlohmann::json& items, uint64_t total);

  // Appends a finished block.
  void add_block(std::string block) { blocks_.push_back(std::move(block)); }

  // The blocks joined by one empty line, or the dim "No data." when there
  // are none.
  std::string finish() const;

 private:
  // A name made from a key, safe for the output's destination.
  std::string label(std::string_view key) const;
  std::string safe(std::string_view text) const;
  void render_table(std::vector<std::string>& lines, const std::vector<const nlohmann::json*>& shown,
                    const std::vector<std::string>& columns) const;

  std::vector<std::string> blocks_;
  std::optional<std::string> root_title_;
  int64_t now_;
  size_t width_;
  Palette palette_;
  bool terminal_;
};

// The whole human view of `value` (no final line feed):
//   null "No data."; a string its sanitised text; an array the list
//   "Results"; an object its fields and sections ("Details", or
//   `root_title` / "Overview" when it has sections); a boolean or number
//   its summary.
std::string render_human(const nlohmann::json& value, std::optional<std::string> root_title,
                         const HumanRenderOptions& options);

}  // namespace ombrel_cli
