/*
 * Holds the out-of-line parts of the parsing runtime: the XID_Continue lookup through ICU, the
 * literal rules both grammars share, and finish. finish turns a run's outcome into either the
 * tree's top-level nodes or a failure record.
 */
#include "dsl/peg.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "dsl/string_escape.h"

namespace vz_lib::dsl {

bool is_non_ascii_xid_continue(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_XID_CONTINUE) != 0;
}

// peek() yields '\0' at the end, which is not whitespace, so this fails there.
bool PegRun::whitespace() { return is_whitespace(peek()) && lit(peek()); }

bool PegRun::string_escape(const LiteralRules& r) {
  return word(r.string_escape, [&](size_t p) { return p + escape_length(text_, p); });
}

bool PegRun::string_content(const LiteralRules& r) {
  return rule(r.string_content, RuleKind::kAtomic, [&] {
    // Content stops at a quote or backslash so string_escape can take over. It also stops at an
    // invalid byte, which any() refuses.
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
    // Content runs and escapes alternate until neither matches; the closing quote must then
    // follow, so "\q" fails at the backslash, column 2.
    while (string_content(r) || string_escape(r)) {
    }
    return lit('"');
  });
}

bool PegRun::raw_string_literal(const LiteralRules& r) {
  return rule(r.raw_string_literal, RuleKind::kCompoundAtomic, [&] {
    if (!lit('\'')) return false;
    // The content is its own atomic rule that always succeeds, possibly empty, taking every scalar
    // up to the next single quote; raw strings have no escapes.
    rule(r.raw_string_content, RuleKind::kAtomic, [&] {
      while (peek() != '\'' && any()) {
      }
      return true;
    });
    return lit('\'');
  });
}

bool PegRun::function_name(const LiteralRules& r) {
  return word(r.function_name, [&](size_t p) { return function_name_end(text_, p); });
}

bool PegRun::finish(bool ok, PegFailure* failure) {
  // Nesting beyond the bound fails the parse even when the start rule matched.
  if (ok && !too_deep_) {
    tree_.top = pending_;
    return true;
  }
  failure->pos = attempt_pos_;
  // Only records from floor_ on belong to this run; sorting and deduplicating lists each expected
  // rule once.
  failure->expected.assign(attempts_.begin() + static_cast<std::ptrdiff_t>(floor_), attempts_.end());
  std::sort(failure->expected.begin(), failure->expected.end());
  failure->expected.erase(std::unique(failure->expected.begin(), failure->expected.end()),
                          failure->expected.end());
  failure->too_deep = too_deep_;
  return false;
}

}  // namespace vz_lib::dsl
