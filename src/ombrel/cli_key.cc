/*
 * Implements the CLI-key sign-in helpers: writing a prompt and reading one line, checking a key's
 * prefix and character count, masking a token, masking sensitive JSON members at any depth, and
 * writing the welcome line. The functions keep no shared state. In the code here, the helpers in
 * the anonymous namespace serve only mask_token (character boundaries) and sanitize_sensitive_json
 * (name matching).
 */
#include "ombrel/cli_key.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/utf8.h"
#include "build_info.h"
#include "common/ascii_case.h"
#include "common/white_space.h"
#include "ombrel/shared/json_lookup.h"
#include "output/stdout_writer.h"

namespace ombrel_cli::ombrel {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so keeping the top two bits and comparing with
// 0x80 finds them.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// `cut` moved back until it does not split a character.
size_t boundary_at_or_before(std::string_view text, size_t cut) {
  while (cut > 0 && cut < text.size() && is_continuation_byte(text[cut])) --cut;
  // A cut of 0, or at or past the end, comes back unchanged; for "aé" (bytes 61 C3 A9), a cut at 2
  // lands on A9 and moves back to 1.
  return cut;
}

bool is_sensitive_name(std::string_view name) {
  // Dropping "-" and "_" and lowering ASCII turns "API_Key" and "api-key" into "apikey", and
  // "Access-Token" into "accesstoken".
  std::string squashed;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    squashed.push_back(common::ascii_lower(c));
  }
  return squashed == "apikey" || squashed.find("token") != std::string::npos ||
         squashed.find("secret") != std::string::npos ||
         squashed.find("password") != std::string::npos ||
         squashed.find("authorization") != std::string::npos;
}

}  // namespace

CliResult<std::optional<std::string>> prompt_cli_key(bool key_given, std::FILE* in, std::FILE* out) {
  const std::string text =
      fmt::format("Create a CLI Key from the Settings Page:\n  {}/settings/cli\n{}", kDefaultWebUrl,
                  key_given ? "CLI Key (press Enter to use the provided key): " : "CLI Key: ");
  // The prompt is written before any input is read; a failed write returns before `in` is touched.
  if (auto written = write_stream(out, text); !written) return std::unexpected(written.error());

  std::string line;
  // Reads one byte at a time, up to and including the first line feed, so nothing past that line
  // is taken from `in`.
  for (;;) {
    const int c = std::fgetc(in);
    if (c == EOF) {
      if (std::ferror(in)) return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
      break;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // An empty or white-space-only line, including an empty one at end of input, reads as no key.
  if (common::is_blank(line)) return std::nullopt;
  return line;
}

CliResult<std::string> normalize_cli_key(std::string_view candidate) {
  const std::string_view key = common::trim(candidate);
  const std::string_view prefix = kCliKeyPrefix;
  bool ok = key.starts_with(prefix);
  if (ok) {
    const std::string_view body = key.substr(prefix.size());
    size_t characters = 0;
    // Counts decoded characters, so a multi-byte character counts once, and the loop keeps
    // counting after a failure; any invalid sequence or white space rejects the key.
    for (const Utf8Char c : Utf8Chars(body)) {
      ++characters;
      if (!c.valid || common::is_white_space(c.code_point)) ok = false;
    }
    if (characters != kCliKeyBodyLength) ok = false;
  }
  if (!ok) {
    return std::unexpected(OmbrelCliError::invalid_arguments(
        fmt::format("CLI Key must look like {} followed by {} characters", prefix, kCliKeyBodyLength)));
  }
  return std::string(key);
}

std::string mask_token(std::string_view token) {
  if (token.size() <= 10) return std::string(kMaskText);
  // For a 20-byte ASCII token, head is 6 and tail is 16, giving bytes 0–5, "..." and bytes 16–19.
  // When moved back, the tail shows more than four bytes.
  const size_t head = boundary_at_or_before(token, 6);
  const size_t tail = boundary_at_or_before(token, token.size() - 4);
  return fmt::format("{}...{}", token.substr(0, head), token.substr(tail));
}

nlohmann::json sanitize_sensitive_json(nlohmann::json value) {
  if (value.is_array()) {
    for (nlohmann::json& element : value) element = sanitize_sensitive_json(std::move(element));
  } else if (value.is_object()) {
    for (auto& [name, member] : value.items()) {
      // A sensitive name replaces the whole member, whatever its type, so nothing under it is
      // visited; other members are walked recursively.
      member = is_sensitive_name(name) ? nlohmann::json(kMaskText)
                                       : sanitize_sensitive_json(std::move(member));
    }
  }
  return value;
}

std::string welcome_line(const nlohmann::json& account) {
  const std::string name =
      find_string_key(account, {"login", "username", "name", "email"}).value_or("your Ombrel account");
  return fmt::format("Welcome, {}. Ombrel CLI is authenticated.", name);
}

CliResult<> print_welcome(const nlohmann::json& account) { return write_stdout(welcome_line(account) + "\n"); }

}  // namespace ombrel_cli::ombrel
