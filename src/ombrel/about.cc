/*
 * Builds the about report in one of two forms. run_about first calls find_installed_skill, which
 * takes the first installation candidate whose skill file yields a version. It then either fills a
 * JSON object for print_json, with nulls for the installed skill's path and version when none was
 * found, or writes human_report's text straight to standard output. human_report colours each
 * banner line with its own entry of kBannerColours.
 */
#include "ombrel/about.h"

#include <array>
#include <cstdio>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "build_info.h"
#include "config/skill_locations.h"
#include "output/json_output.h"

namespace ombrel_cli::ombrel {

namespace {

constexpr const char* kAuthor = "Ombrel";
constexpr const char* kLicense = "MIT";
constexpr int kCopyrightYear = 2026;
// Printed in the text block and as the only entry of the JSON open_source_disclaimers array.
constexpr const char* kDiffViewerCredit =
    "The diff viewer is derived from an MIT-licensed terminal diff viewer; "
    "copyright its authors, used under the MIT License.";

// 13 lines of 77 columns; the first and last line feeds are not printed.
constexpr const char* kBanner = R"(
.............................................................................
.............................................................................
......   ####     ##     ##   #######    #######    ########   ##       .....
......  ##  ##    ###   ###   ##    ##   ##    ##   ##         ##       .....
...... ##    ##   #### ####   ##    ##   ##    ##   ##         ##       .....
...... ##    ##   ## ### ##   ##    ##   ##    ##   ##         ##       .....
...... ##    ##   ##  #  ##   #######    #######    ######     ##       .....
...... ##    ##   ##     ##   ##    ##   ##  ##     ##         ##       .....
...... ##    ##   ##     ##   ##    ##   ##   ##    ##         ##       .....
......  ##  ##    ##     ##   ##    ##   ##    ##   ##         ##       .....
......   ####     ##     ##   #######    ##    ##   ########   ######## .....
.............................................................................
.............................................................................
)";

// A green gradient, lightest on the middle line.
constexpr std::array<std::array<int, 3>, 13> kBannerColours = {{
    {6, 78, 59}, {4, 100, 73}, {4, 120, 87}, {5, 150, 105}, {16, 185, 129}, {52, 211, 153},
    {110, 231, 183}, {52, 211, 153}, {16, 185, 129}, {5, 150, 105}, {4, 120, 87}, {4, 100, 73},
    {6, 78, 59},
}};

struct InstalledSkill {
  std::string version;
  std::string path;
};

// Candidates are tried in the order installation_candidates gives them; a path whose file yields
// no version is skipped, and the chosen path is turned into UTF-8 lossily for printing.
std::optional<InstalledSkill> find_installed_skill() {
  for (const auto& path : skill::installation_candidates()) {
    if (auto version = skill::skill_version_from_file(path)) {
      return InstalledSkill{*version, to_utf8_lossy(path.native())};
    }
  }
  return std::nullopt;
}

std::string human_report(const std::optional<InstalledSkill>& installed) {
  std::string out = "\n";
  std::string_view banner(kBanner);
  // The raw literal starts and ends with a line feed; dropping both leaves 13 lines, one per
  // colour.
  banner.remove_prefix(1);
  banner.remove_suffix(1);
  size_t row = 0;
  // The row limit keeps kBannerColours in range: a line past the 13th would be left out.
  while (!banner.empty() && row < kBannerColours.size()) {
    size_t nl = banner.find('\n');
    std::string_view line = banner.substr(0, nl);
    const auto& c = kBannerColours[row++];
    // Each line is wrapped in a 24-bit foreground escape built from its colour and ends with a
    // reset.
    out += fmt::format("\x1b[38;2;{};{};{}m{}\x1b[0m\n", c[0], c[1], c[2], line);
    // The last line has no line feed, so substr already took the rest.
    if (nl == std::string_view::npos) break;
    banner.remove_prefix(nl + 1);
  }
  out += "\n";
  out += "\x1b[1mOmbrel CLI\x1b[0m\n";
  out += fmt::format("\x1b[1mVersion: {}\x1b[0m\n", kCliVersion);
  out += fmt::format("\x1b[1mBundled skill version: {} ({})\x1b[0m\n", kBundledSkillVersion,
                     kBundledSkillGitVersion);
  // Printed only when a skill was found; the JSON form gives null instead.
  if (installed) out += fmt::format("\x1b[1mInstalled skill version: {}\x1b[0m\n", installed->version);
  out += fmt::format("Copyright (c) {} {}\n", kCopyrightYear, kAuthor);
  out += fmt::format("License: {}\n", kLicense);
  out += fmt::format("Join the Ombrel community Discord: {}\n", kCommunityChatUrl);
  out += "\x1b[2mContains modified open-source software:\x1b[0m\n";
  out += fmt::format("\x1b[2m- {}\x1b[0m\n", kDiffViewerCredit);
  return out;
}

}  // namespace

CliResult<> run_about(bool json) {
  auto installed = find_installed_skill();
  if (json) {
    nlohmann::json report = {
        {"author", kAuthor},
        {"bundled_skill_git_version", kBundledSkillGitVersion},
        {"bundled_skill_version", kBundledSkillVersion},
        {"copyright_year", kCopyrightYear},
        {"discord", kCommunityChatUrl},
        {"installed_skill_path", installed ? nlohmann::json(installed->path) : nlohmann::json(nullptr)},
        {"installed_skill_version", installed ? nlohmann::json(installed->version) : nlohmann::json(nullptr)},
        {"license", kLicense},
        {"open_source_disclaimers", nlohmann::json::array({kDiffViewerCredit})},
        {"version", kCliVersion},
        {"webpage", kDefaultWebUrl},
    };
    return print_json(report);
  }
  std::string text = human_report(installed);
  // A short write or a failed flush both become an IoError from the last OS error.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  }
  return {};
}

}  // namespace ombrel_cli::ombrel
