/*
 * Checks a branch name. It refuses empty, "HEAD" and "@", a leading '-' or '/', a trailing '/' or
 * '.', "..", "@{", control bytes, DEL and the listed forbidden characters. Every slash-separated
 * component must be non-empty, must not start with '.', and must not end with ".lock"; e.g. "a//b"
 * fails on its empty middle component.
 */
#include "ombrel/pr/branch_name.h"

namespace ombrel_cli::ombrel {

namespace {

constexpr std::string_view kForbiddenCharacters = " ~^:?*[\\";

bool valid_component(std::string_view component) {
  if (component.empty() || component.front() == '.') return false;
  return !component.ends_with(".lock");
}

}  // namespace

bool is_valid_branch_name(std::string_view name) {
  if (name.empty() || name == "HEAD" || name == "@") return false;
  if (name.front() == '-' || name.front() == '/' || name.back() == '/' || name.back() == '.') return false;
  if (name.find("..") != std::string_view::npos || name.find("@{") != std::string_view::npos) return false;
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F || kForbiddenCharacters.find(ch) != std::string_view::npos) return false;
  }
  size_t start = 0;
  while (true) {
    const size_t slash = name.find('/', start);
    // For the last component `slash` is npos, so the length wraps and substr takes the rest of the
    // name.
    if (!valid_component(name.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace ombrel_cli::ombrel
