// The boxed update notice and the switches of the automatic check.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "user_config/config.h"
#include "version_update/report.h"

namespace ombrel_cli::version_update {

// The first line of every announcement: "✨", a hair space (U+200A), then
// "Update available! {current} -> {latest}".
std::string update_available_line(const VersionCheckReport& report);

// `shown` with spaces around it to fill `width` columns, as if it were as
// wide as `measured`: half the room before (rounded down), the rest after.
std::string centered_line(std::string_view measured, std::string_view shown, size_t width);

// Four lines joined by line ends (no final one): a rounded box around the
// title and the hint "Run `omb version update` to update." (the command in
// green instead of backquotes with `color`), at least 45 columns inside.
std::string render_update_notice(const VersionCheckReport& report, bool color);

// Whether automatic checks run: OMBREL_CLI_UPDATE_CHECK when set and UTF-8
// decides alone (empty or blank: on; an off word: off; anything else: on),
// else OMBREL_CLI_CHECK_FOR_UPDATES likewise, else "updateCheck" of
// config.json (false, or "off" in any case, untrimmed: off); on when the
// configuration cannot be loaded.
bool automatic_checks_enabled_by(const std::optional<std::string>& update_check,
                                 const std::optional<std::string>& check_for_updates,
                                 const user_config::ConfigResult<user_config::OmbrelConfig>& config);
bool automatic_checks_enabled();

}  // namespace ombrel_cli::version_update
