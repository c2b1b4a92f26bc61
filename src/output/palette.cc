/*
 * Wraps text in SGR sequences when the palette's colour flag is on, and otherwise returns it
 * unchanged (heading falls back to "## "). field_value colours only status values. It needs a
 * status key and a string value, looks the string up with status_decoration, and maps the
 * decoration's tone to a 256-colour index through tone_color.
 */
#include "output/palette.h"

#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "output/keys.h"
#include "output/status_words.h"

namespace ombrel_cli {

namespace {

// 256-colour foreground of each tone: green, red, yellow, cyan, dark grey.
int tone_color(StatusTone tone) {
  switch (tone) {
    case StatusTone::Success:
      return 10;
    case StatusTone::Failure:
      return 9;
    case StatusTone::Pending:
      return 11;
    case StatusTone::Active:
      return 14;
    case StatusTone::Muted:
      return 8;
  }
  // Reached only for a value outside the named tones, which then gets the same dark grey as Muted.
  return 8;
}

}  // namespace

std::string Palette::dim(std::string_view text) const {
  return color_ ? fmt::format("\x1b[2m{}\x1b[0m", text) : std::string(text);
}

std::string Palette::bold(std::string_view text) const {
  return color_ ? fmt::format("\x1b[1m{}\x1b[0m", text) : std::string(text);
}

std::string Palette::heading(std::string_view text) const {
  return color_ ? fmt::format("\x1b[38;5;14m\x1b[1m{}\x1b[0m", text) : fmt::format("## {}", text);
}

std::string Palette::green(std::string_view text) const {
  return color_ ? fmt::format("\x1b[38;5;10m{}\x1b[39m", text) : std::string(text);
}

std::string Palette::table_rule(std::string_view text) const {
  return color_ ? fmt::format("\x1b[38;5;6m{}\x1b[39m", text) : std::string(text);
}

std::string Palette::field_value(std::string_view key, const nlohmann::json& value, std::string_view text) const {
  if (!color_ || !is_status_key(key) || !value.is_string()) return std::string(text);
  // Example: conclusion with TIMED_OUT normalises to timedout, a Failure word, so the text is
  // shown in colour 9, bold.
  const std::optional<StatusDecoration> decoration = status_decoration(value.get_ref<const std::string&>());
  if (!decoration) return std::string(text);
  return fmt::format("\x1b[38;5;{}m\x1b[1m{}\x1b[0m", tone_color(decoration->tone), text);
}

}  // namespace ombrel_cli
