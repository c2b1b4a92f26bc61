// The terminal styles of the human renderer, as SGR control sequences.
//
// With colour off every style gives its text unchanged, except heading,
// which gives the Markdown-like "## {text}" so that plain output stays
// readable.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli {

// Colour on or off for one whole rendering.
class Palette {
 public:
  explicit Palette(bool color) : color_(color) {}

  bool color() const { return color_; }

  // ESC[2m text ESC[0m
  std::string dim(std::string_view text) const;
  // ESC[1m text ESC[0m
  std::string bold(std::string_view text) const;
  // ESC[38;5;14m ESC[1m text ESC[0m; "## {text}" with colour off.
  std::string heading(std::string_view text) const;
  // ESC[38;5;10m text ESC[39m
  std::string green(std::string_view text) const;
  // ESC[38;5;6m text ESC[39m: the heavy rule under a table header.
  std::string table_rule(std::string_view text) const;
  // `text` (the formatted form of `value`) in bold and the colour of its
  // status tone (ESC[38;5;N m ESC[1m text ESC[0m) when `key` is a status
  // key and `value` a known status word; unchanged otherwise.
  std::string field_value(std::string_view key, const nlohmann::json& value, std::string_view text) const;

 private:
  bool color_;
};

}  // namespace ombrel_cli
