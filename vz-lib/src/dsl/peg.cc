#include "dsl/peg.h"

#include <unicode/uchar.h>

#include <algorithm>

namespace vz_lib::dsl {

bool PegRun::is_xid_continue(char32_t c) {
  if (c < 0x80) return is_ascii_alnum(c) || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE) != 0;
}

bool PegRun::whitespace() {
  switch (peek()) {
    case ' ':
    case '\t':
    case '\r':
    case '\n':
    case '\x0c':
      return lit(peek());
    default:
      return false;
  }
}

bool PegRun::string_escape(const LiteralRules& r) {
  return rule(r.string_escape, RuleKind::kAtomic, [&] {
    if (!lit('\\')) return false;
    switch (peek()) {
      case 't':
      case 'r':
      case 'n':
      case '0':
      case 'e':
      case '"':
      case '\\':
        return lit(peek());
      case 'x':
        return group([&] {
          return lit('x') && char_if(is_hex) && char_if(is_hex);
        });
      default:
        return false;
    }
  });
}

bool PegRun::string_content(const LiteralRules& r) {
  return rule(r.string_content, RuleKind::kAtomic, [&] {
    const auto content_char = [&] { return peek() != '"' && peek() != '\\' && any(); };
    if (!content_char()) return false;
    while (content_char()) {
    }
    return true;
  });
}

bool PegRun::string_literal(const LiteralRules& r) {
  return rule(r.string_literal, RuleKind::kCompoundAtomic, [&] {
    if (!lit('"')) return false;
    while (string_content(r) || string_escape(r)) {
    }
    return lit('"');
  });
}

bool PegRun::raw_string_literal(const LiteralRules& r) {
  return rule(r.raw_string_literal, RuleKind::kCompoundAtomic, [&] {
    if (!lit('\'')) return false;
    rule(r.raw_string_content, RuleKind::kAtomic, [&] {
      while (peek() != '\'' && any()) {
      }
      return true;
    });
    return lit('\'');
  });
}

bool PegRun::function_name(const LiteralRules& r) {
  return rule(r.function_name, RuleKind::kAtomic, [&] {
    const auto first = [](char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto rest = [](char32_t c) { return is_ascii_alnum(c) || c == '_'; };
    if (!char_if(first)) return false;
    while (char_if(rest)) {
    }
    return true;
  });
}

bool PegRun::finish(bool ok, PegFailure* failure) {
  if (ok && !too_deep_) {
    tree_.top = pending_;
    return true;
  }
  failure->pos = attempt_pos_;
  failure->expected.assign(attempts_.begin() + static_cast<std::ptrdiff_t>(floor_), attempts_.end());
  std::sort(failure->expected.begin(), failure->expected.end());
  failure->expected.erase(std::unique(failure->expected.begin(), failure->expected.end()),
                          failure->expected.end());
  failure->too_deep = too_deep_;
  return false;
}

}  // namespace vz_lib::dsl
