#include "gitignore/ignore_patterns.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "common/hex_digits.h"
#include "common/text_split.h"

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
  // No locale may add to the hex digits, so they need no locale lookup.
  if (name == "xdigit") return common::is_hex_digit(static_cast<char>(c));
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

// Where the glob goes on when its token at `p` (not a star) matches the
// character `c`, a character of one path component; None when it does not.
std::optional<size_t> match_one(std::string_view glob, size_t p, unsigned char c) {
  switch (glob[p]) {
    case '?':
      return p + 1;
    case '[': {
      auto cls = match_class(glob, p + 1, c);
      if (!cls || !cls->first) return std::nullopt;
      return cls->second;
    }
    case '\\':
      if (p + 1 == glob.size() || static_cast<unsigned char>(glob[p + 1]) != c) return std::nullopt;
      return p + 2;
    default:
      if (static_cast<unsigned char>(glob[p]) != c) return std::nullopt;
      return p + 1;
  }
}

// The wildcard walk over `tokens` pattern tokens and `items` text items:
// `star(p)` is the token after the star at `p` (none when `p` is no star),
// `step(p, t)` the token after `p` when `p` matches item `t`. A star
// matches any run of items; on a mismatch only the latest star takes one
// more item, which is enough since an earlier star could only give way to
// what the latest one takes itself: the work is bounded by the product of
// the two lengths.
template <typename Star, typename Step>
bool wildcard_walk(size_t tokens, size_t items, Star star, Step step) {
  size_t p = 0;
  size_t t = 0;
  size_t star_p = std::string_view::npos;
  size_t star_t = 0;
  while (t < items) {
    if (p < tokens) {
      if (auto after = star(p)) {
        p = star_p = *after;
        star_t = t;
        continue;
      }
      if (auto next = step(p, t)) {
        p = *next;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    p = star_p;
    t = ++star_t;
  }
  while (p < tokens) {
    auto after = star(p);
    if (!after) break;
    p = *after;
  }
  return p == tokens;
}

// One component of a glob against one component of a path.
bool match_component(std::string_view glob, std::string_view text) {
  return wildcard_walk(
      glob.size(), text.size(),
      [&](size_t p) -> std::optional<size_t> {
        if (glob[p] != '*') return std::nullopt;
        while (p < glob.size() && glob[p] == '*') ++p;
        return p;
      },
      [&](size_t p, size_t t) { return match_one(glob, p, static_cast<unsigned char>(text[t])); });
}

struct GlobComponent {
  std::string_view glob;
  bool any_depth = false;  // "**" between separators: any number of whole components
};

// The glob cut at its separators: '/' outside a class, also escaped. A "**"
// (or longer run of stars) alone before a plain '/' matches any number of
// components; at the end it matches all that is left, one component or
// more. None when a class is not closed: such a glob matches nothing.
std::optional<std::vector<GlobComponent>> split_glob(std::string_view glob) {
  std::vector<GlobComponent> components;
  const auto cut = [&](size_t start, size_t end, bool plain_separator) {
    const std::string_view part = glob.substr(start, end - start);
    const bool stars = part.size() >= 2 && part.find_first_not_of('*') == std::string_view::npos;
    if (stars && end == glob.size()) {
      components.push_back({"*", false});
      components.push_back({part, true});
    } else {
      components.push_back({part, stars && plain_separator});
    }
  };
  size_t start = 0;
  size_t i = 0;
  while (i < glob.size()) {
    if (glob[i] == '/') {
      cut(start, i, true);
      start = ++i;
    } else if (glob[i] == '\\' && i + 1 < glob.size() && glob[i + 1] == '/') {
      cut(start, i, false);
      start = i += 2;
    } else if (glob[i] == '\\') {
      i += 2;
    } else if (glob[i] == '[') {
      auto cls = match_class(glob, i + 1, 0);
      if (!cls) return std::nullopt;
      i = cls->second;
    } else {
      ++i;
    }
  }
  cut(start, glob.size(), false);
  return components;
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

bool glob_matches(std::string_view glob, std::string_view path) {
  const bool any_depth = glob.size() >= 2 && glob.find_first_not_of('*') == std::string_view::npos;
  if (glob.find('/') == std::string_view::npos && !any_depth) {
    // One component, the common case: nothing to cut.
    return path.find('/') == std::string_view::npos && match_component(glob, path);
  }
  const auto components = split_glob(glob);
  if (!components) return false;
  const auto parts = common::split_all(path, "/");
  // The components as characters and "**" as a star over them.
  return wildcard_walk(
      components->size(), parts.size(),
      [&](size_t p) { return (*components)[p].any_depth ? std::optional<size_t>(p + 1) : std::nullopt; },
      [&](size_t p, size_t t) {
        return match_component((*components)[p].glob, parts[t]) ? std::optional<size_t>(p + 1) : std::nullopt;
      });
}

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
