// The two escapes omb writes itself, byte for byte. Both work on the UTF-8
// bytes of their input and write "%XX" with upper-case hex digits; libcurl's
// own escaping differs and is never used for these.
#pragma once

#include <string>
#include <string_view>

namespace ombrel_cli::http {

// Appends `byte` as a percent-escape, in upper-case digits: '/' -> "%2F".
void append_percent_escape(std::string& out, unsigned char byte);

// One path segment: ASCII letters, digits and "-._~" pass, every other byte
// (the slash, space, "%" and each byte of a non-ASCII character included) is
// escaped: "a b/c" -> "a%20b%2Fc".
std::string encode_segment(std::string_view text);

// Appends `text` as one key or value of an application/x-www-form-urlencoded
// query: ASCII letters, digits and "*-._" pass, a space becomes "+", every
// other byte is escaped: "a b&c" -> "a+b%26c", "é" -> "%C3%A9".
void append_form_component(std::string& out, std::string_view text);

// Appends the pair "key=value" to a query text, after an "&" when the query
// already holds something.
void append_form_pair(std::string& query, std::string_view key, std::string_view value);

}  // namespace ombrel_cli::http
