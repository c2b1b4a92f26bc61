/*
 * Renders the boxed update notice and decides whether automatic checks run. render_update_notice
 * measures the hint without the ANSI colour codes but shows the coloured form, so the escape bytes
 * never widen the box. centered_line pads each line to the common width. The switch is settled by
 * the first setting present: either environment variable, then the user configuration.
 */
#include "version_update/notice.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/switch_words.h"
#include "display/color.h"
#include "display/display_text.h"

namespace ombrel_cli::version_update {
namespace {

constexpr size_t kMinNoticeWidth = 45;
constexpr const char* kUpdateCommandText = "omb version update";

std::string repeated(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

std::string update_available_line(const VersionCheckReport& report) {
  return fmt::format("\u2728\u200AUpdate available! {} -> {}", report.current_version, report.latest_version);
}

std::string centered_line(std::string_view measured, std::string_view shown, size_t width) {
  const size_t used = display_width(measured);
  // When the text is wider than the box, room is 0 and no padding is added. Example: width 6,
  // "abc" leaves room 3, giving 1 space before and 2 after.
  const size_t room = width > used ? width - used : 0;
  return std::string(room / 2, ' ') + std::string(shown) + std::string(room - room / 2, ' ');
}

std::string render_update_notice(const VersionCheckReport& report, bool color) {
  const std::string title = update_available_line(report);
  const std::string measured_hint = color ? fmt::format("Run {} to update.", kUpdateCommandText)
                                          : fmt::format("Run `{}` to update.", kUpdateCommandText);
  const std::string shown_hint =
      color ? fmt::format("Run \x1b[32m{}\x1b[0m to update.", kUpdateCommandText) : measured_hint;
  // The box is 45 columns wide, or wider when the title or hint needs it.
  const size_t width = std::max({kMinNoticeWidth, display_width(title), display_width(measured_hint)});
  const std::string rule = repeated("\u2500", width);
  return fmt::format("\u256d{}\u256e\n\u2502{}\u2502\n\u2502{}\u2502\n\u2570{}\u256f", rule,
                     centered_line(title, title, width), centered_line(measured_hint, shown_hint, width), rule);
}

bool automatic_checks_enabled_by(const std::optional<std::string>& update_check,
                                 const std::optional<std::string>& check_for_updates,
                                 const user_config::ConfigResult<user_config::OmbrelConfig>& config) {
  // A set variable decides alone; an empty value is not an off word, so it means on.
  if (update_check) return !is_off_word(*update_check);
  if (check_for_updates) return !is_off_word(*check_for_updates);
  // A configuration that fails to load, or has no setting, leaves checks on.
  if (!config || !config->update_check) return true;
  return !config->update_check->switched_off();
}

bool automatic_checks_enabled() {
  const EnvReader env = process_env_reader();
  return automatic_checks_enabled_by(text_variable(env, "OMBREL_CLI_UPDATE_CHECK"),
                                     text_variable(env, "OMBREL_CLI_CHECK_FOR_UPDATES"),
                                     user_config::load_config());
}

}  // namespace ombrel_cli::version_update
