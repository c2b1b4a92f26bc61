// Text and JSON helpers of the agent transcript: styles, escape removal,
// number formatting, and lenient readers of event members (a missing member
// or one of another type reads as absent, never as an error).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace ombrel_cli::agent {

// SGR parameters of the transcript styles.
namespace style {
inline constexpr std::string_view kBold = "1";
inline constexpr std::string_view kDim = "2";
inline constexpr std::string_view kCyan = "36";
inline constexpr std::string_view kGreen = "32";
inline constexpr std::string_view kRedBold = "1;31";
inline constexpr std::string_view kYellowBold = "1;33";
inline constexpr std::string_view kMagentaItalic = "3;35";
}  // namespace style

// ESC "[" style "m", the text, ESC "[0m".
std::string paint(std::string_view style, std::string_view text);

// The text without its CSI sequences (ESC "[" up to and including the first
// byte in 0x40..0x7E; an unfinished one drops the rest); an ESC not followed
// by "[" stays. Invalid UTF-8 in the result is replaced.
std::string strip_ansi(std::string_view text);

// 1234567 -> "1,234,567".
std::string format_with_separators(std::uint64_t value);

// a + b, at most the largest value.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b);

// The value at an RFC 6901 pointer (plain segments only), or null.
const nlohmann::json* json_at(const nlohmann::json& value, std::string_view pointer);
// The member `key` of an object, or null.
const nlohmann::json* json_member(const nlohmann::json& value, std::string_view key);
// The string at `pointer`, when it is one.
std::optional<std::string> json_string(const nlohmann::json& value, std::string_view pointer);
// The string member `key`, when it is one.
std::optional<std::string> string_member(const nlohmann::json& value, std::string_view key);
// The string member `key`, or `fallback`.
std::string string_member_or(const nlohmann::json& value, std::string_view key, std::string_view fallback);
// The value as a non-negative integer; 0 for anything else (negatives,
// fractions, strings, absent).
std::uint64_t non_negative(const nlohmann::json* value);

// First plus second member of a usage object, each by non_negative,
// saturating; 0 when `usage` is not an object.
std::uint64_t input_output_token_usage(const nlohmann::json& usage, std::string_view first, std::string_view second);

// Absent or null: ""; a string: its text; anything else: pretty JSON with
// two-space indentation and sorted keys ("" when it cannot be written).
std::string human_value(const nlohmann::json* value);

// Bytes as text, invalid UTF-8 replaced.
std::string lossy_text(std::string_view bytes);

// True when the text has a character that is not white space.
bool has_visible(std::string_view text);

}  // namespace ombrel_cli::agent
