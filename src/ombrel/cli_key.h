// The small pieces of signing in with a CLI key: asking for the key, checking
// its form, showing a token masked, cleaning secrets out of the account
// answer, and the welcome line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "error.h"

namespace ombrel_cli::ombrel {

// What stands in for a hidden secret.
inline constexpr std::string_view kMaskText = "********";
// The number of characters after the CLI-key prefix.
inline constexpr size_t kCliKeyBodyLength = 64;

// Prints where keys are made (the built-in web URL + "/settings/cli") and the
// prompt ("CLI Key (press Enter to use the provided key): " when a key was
// already given, else "CLI Key: "), then reads one line. None for a blank
// line or end of input; otherwise the line as read, line end included.
// IoError when the output cannot be flushed or the input not read.
CliResult<std::optional<std::string>> prompt_cli_key(bool key_given, std::FILE* in = stdin,
                                                     std::FILE* out = stdout);

// The key trimmed of white space, when it is kCliKeyPrefix followed by
// exactly 64 characters (not bytes) none of which is white space; else
// InvalidArguments "CLI Key must look like {prefix} followed by 64
// characters" (the rejected text is never repeated).
CliResult<std::string> normalize_cli_key(std::string_view candidate);

// "********" for 10 bytes or fewer; else the first six bytes, "..." and the
// last four bytes, each cut moved back to a character boundary so that the
// result stays valid UTF-8.
std::string mask_token(std::string_view token);

// The value with every member whose name (without "-" and "_", in ASCII
// lower case) contains "token", "secret", "password" or "authorization", or
// is "apikey", replaced by "********", at any depth.
nlohmann::json sanitize_sensitive_json(nlohmann::json value);

// "Welcome, {name}. Ombrel CLI is authenticated." with the first of "login",
// "username", "name", "email" found in the account answer, else "your Ombrel
// account".
std::string welcome_line(const nlohmann::json& account);
// Writes welcome_line and a line feed to standard output; IoError when that
// fails.
CliResult<> print_welcome(const nlohmann::json& account);

}  // namespace ombrel_cli::ombrel
