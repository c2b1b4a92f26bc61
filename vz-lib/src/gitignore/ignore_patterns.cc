#include "gitignore/ignore_patterns.h"

#include <algorithm>
#include <cctype>

namespace vz_lib::gitignore {

namespace {

// Trailing blanks go unless escaped with a backslash.
std::string_view trim_trailing_spaces(std::string_view line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == ' ') {
    size_t backslashes = 0;
    while (backslashes < end - 1 && line[end - 2 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 1) break;
    --end;
  }
  return line.substr(0, end);
}

bool in_named_class(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c);
  if (name == "alpha") return std::isalpha(c);
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c);
  if (name == "digit") return std::isdigit(c);
  if (name == "graph") return std::isgraph(c);
  if (name == "lower") return std::islower(c);
  if (name == "print") return std::isprint(c);
  if (name == "punct") return std::ispunct(c);
  if (name == "space") return std::isspace(c);
  if (name == "upper") return std::isupper(c);
  if (name == "xdigit") return std::isxdigit(c);
  return false;
}

// The class starting just after '[' at `p`: whether `c` is in it, and where
// the pattern goes on. None when the class is not closed (nothing matches).
std::optional<std::pair<bool, size_t>> match_class(std::string_view glob, size_t p, unsigned char c) {
  bool negated = false;
  if (p < glob.size() && (glob[p] == '!' || glob[p] == '^')) {
    negated = true;
    ++p;
  }
  bool matched = false;
  bool first = true;
  while (true) {
    if (p >= glob.size()) return std::nullopt;
    unsigned char lo = static_cast<unsigned char>(glob[p]);
    if (lo == ']' && !first) break;
    first = false;
    if (lo == '[' && p + 1 < glob.size() && glob[p + 1] == ':') {
      const size_t close = glob.find(":]", p + 2);
      if (close == std::string_view::npos) return std::nullopt;
      matched = matched || in_named_class(glob.substr(p + 2, close - p - 2), c);
      p = close + 2;
      continue;
    }
    if (lo == '\\') {
      if (++p >= glob.size()) return std::nullopt;
      lo = static_cast<unsigned char>(glob[p]);
    }
    ++p;
    if (p + 1 < glob.size() && glob[p] == '-' && glob[p + 1] != ']') {
      unsigned char hi = static_cast<unsigned char>(glob[p + 1]);
      p += 2;
      if (hi == '\\') {
        if (p >= glob.size()) return std::nullopt;
        hi = static_cast<unsigned char>(glob[p++]);
      }
      matched = matched || (lo <= c && c <= hi);
    } else {
      matched = matched || lo == c;
    }
  }
  return std::pair{matched != negated, p + 1};
}

bool match_from(std::string_view glob, size_t p, std::string_view text, size_t t) {
  while (p < glob.size()) {
    const char c = glob[p];
    if (c == '*') {
      size_t q = p;
      while (q < glob.size() && glob[q] == '*') ++q;
      const bool whole_component = q - p >= 2 && (p == 0 || glob[p - 1] == '/') && (q == glob.size() || glob[q] == '/');
      if (whole_component) {
        if (q == glob.size()) return true;
        // "**/": no directory, or any number of them.
        if (match_from(glob, q + 1, text, t)) return true;
        for (size_t s = t; s < text.size(); ++s) {
          if (text[s] == '/' && match_from(glob, q + 1, text, s + 1)) return true;
        }
        return false;
      }
      if (q == glob.size()) return text.find('/', t) == std::string_view::npos;
      for (size_t s = t;; ++s) {
        if (match_from(glob, q, text, s)) return true;
        if (s == text.size() || text[s] == '/') return false;
      }
    }
    if (t == text.size()) return false;
    const unsigned char tc = static_cast<unsigned char>(text[t]);
    if (c == '?') {
      if (tc == '/') return false;
    } else if (c == '[') {
      auto cls = match_class(glob, p + 1, tc);
      if (!cls || !cls->first || tc == '/') return false;
      p = cls->second;
      ++t;
      continue;
    } else {
      char literal = c;
      if (c == '\\') {
        if (p + 1 == glob.size()) return false;
        literal = glob[++p];
      }
      if (static_cast<unsigned char>(literal) != tc) return false;
    }
    ++p;
    ++t;
  }
  return t == text.size();
}

}  // namespace

std::vector<IgnorePattern> parse_ignore_patterns(std::string_view content) {
  std::vector<IgnorePattern> patterns;
  while (!content.empty()) {
    const size_t lf = content.find('\n');
    std::string_view line = content.substr(0, lf);
    content.remove_prefix(lf == std::string_view::npos ? content.size() : lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = trim_trailing_spaces(line);
    IgnorePattern pattern;
    if (!line.empty() && line.front() == '!') {
      pattern.negated = true;
      line.remove_prefix(1);
    }
    if (!line.empty() && line.back() == '/') {
      pattern.directory_only = true;
      line.remove_suffix(1);
    }
    pattern.basename_only = line.find('/') == std::string_view::npos;
    if (!line.empty() && line.front() == '/') line.remove_prefix(1);
    if (line.empty()) continue;
    pattern.glob = std::string(line);
    patterns.push_back(std::move(pattern));
  }
  return patterns;
}

bool glob_matches(std::string_view glob, std::string_view path) { return match_from(glob, 0, path, 0); }

const IgnorePattern* last_match(const std::vector<IgnorePattern>& patterns, std::string_view relative_path,
                                bool is_dir) {
  const size_t slash = relative_path.rfind('/');
  const std::string_view basename =
      slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
  for (auto it = patterns.rbegin(); it != patterns.rend(); ++it) {
    if (it->directory_only && !is_dir) continue;
    if (glob_matches(it->glob, it->basename_only ? basename : relative_path)) return &*it;
  }
  return nullptr;
}

}  // namespace vz_lib::gitignore
