// Shared by the fuzz targets: the entry point libFuzzer calls, and ways to cut
// one input into the several values a reader takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace ombrel_cli::fuzz {

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at every NUL byte.
inline std::vector<std::string> split_at_nul(std::string_view text) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\0') {
      parts.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Two texts: the input cut at its first "\n=====\n" line, or all of it and
// nothing when there is none.
inline std::pair<std::string_view, std::string_view> split_pair(std::string_view text) {
  constexpr std::string_view kSeparator = "\n=====\n";
  const size_t at = text.find(kSeparator);
  if (at == std::string_view::npos) return {text, {}};
  return {text.substr(0, at), text.substr(at + kSeparator.size())};
}

// Aborts the run: a property the readers promise does not hold.
[[noreturn]] inline void property_failed() { __builtin_trap(); }

}  // namespace ombrel_cli::fuzz
