// Fixed facts of this release, shared by every place that shows them.
#pragma once

namespace ombrel_cli {

// The running release, as `--version` and `about` show it.
inline constexpr const char* kCliVersion = "v1.1.7";
// The name the command line calls the program in help and version output.
inline constexpr const char* kProgramName = "ombrel-cli";
// The agent skill carried inside the program.
inline constexpr const char* kBundledSkillVersion = "1.1.5";
inline constexpr const char* kBundledSkillGitVersion = "v1.1.5";
// The platform's web address, the default of the web URL setting.
inline constexpr const char* kDefaultWebUrl = "https://ombrel.dev";
// The platform API's base address, the default of the API endpoint setting.
inline constexpr const char* kDefaultApiEndpoint = "https://api.ombrel.dev";
// What every CLI key created on the platform begins with.
inline constexpr const char* kCliKeyPrefix = "ombcli_";
// The maker's community chat.
inline constexpr const char* kCommunityChatUrl = "https://discord.gg/ombrel";

}  // namespace ombrel_cli
