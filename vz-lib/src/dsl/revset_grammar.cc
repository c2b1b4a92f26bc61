#include "dsl/revset_grammar.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "dsl/expression_grammar.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::dsl {
namespace {

// The characters of identifiers and of strict identifiers among ASCII, by
// byte: every name is read through these, a character at a time.
constexpr std::array<bool, 128> revset_ascii_table(bool strict) {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = is_ascii_alnum(c) || c == '_' || c == '/' || (!strict && c == '*');
  return table;
}
constexpr std::array<bool, 128> kIdentifierAscii = revset_ascii_table(false);
constexpr std::array<bool, 128> kStrictIdentifierAscii = revset_ascii_table(true);

inline bool is_revset_identifier_char(char32_t c) {
  return c < 0x80 ? kIdentifierAscii[c] : is_non_ascii_xid_continue(c);
}
inline bool is_revset_strict_identifier_char(char32_t c) { return c < 0x80 && kStrictIdentifierAscii[c]; }
constexpr auto kIdentifierChar = [](char32_t c) { return is_revset_identifier_char(c); };
constexpr auto kStrictIdentifierChar = [](char32_t c) { return is_revset_strict_identifier_char(c); };

}  // namespace

// identifier_part (("-"+ | "." | "+") identifier_part)*
size_t revset_identifier_end(std::string_view text, size_t p) {
  size_t end = run_end(text, p, kIdentifierChar);
  if (end == p) return p;
  for (;;) {
    size_t q = end;
    if (q < text.size() && text[q] == '-') {
      while (q < text.size() && text[q] == '-') ++q;
    } else if (q < text.size() && (text[q] == '.' || text[q] == '+')) {
      ++q;
    } else {
      return end;
    }
    const size_t next = run_end(text, q, kIdentifierChar);
    if (next == q) return end;
    end = next;
  }
}

bool revset_identifier_starts_at(std::string_view text, size_t p) {
  if (p < text.size() && static_cast<unsigned char>(text[p]) < 0x80) return is_revset_identifier_char(text[p]);
  const Scalar s = decode_scalar(text, p);
  return s.length > 0 && is_revset_identifier_char(s.value);
}

// strict_identifier_part (("." | "-" | "+") strict_identifier_part)*
size_t revset_strict_identifier_end(std::string_view text, size_t p) {
  size_t end = run_end(text, p, kStrictIdentifierChar);
  if (end == p) return p;
  for (;;) {
    const size_t q = end + 1;
    if (end >= text.size() || (text[end] != '.' && text[end] != '-' && text[end] != '+')) return end;
    const size_t next = run_end(text, q, kStrictIdentifierChar);
    if (next == q) return end;
    end = next;
  }
}

namespace {

using revset_parser::Rule;

constexpr uint16_t R(Rule r) { return rule_id(r); }

class RevsetGrammar : public ExpressionGrammar<RevsetGrammar, Rule> {
 public:
  RevsetGrammar(std::string_view text, std::pmr::memory_resource* memory, bool memoize,
                Recording recording)
      : ExpressionGrammar(text, memory, recording),
        memoize_(memoize),
        memo_slot_(memory),
        memo_(memory),
        memo_ids_(memory),
        memo_records_(memory),
        failed_at_(memory) {}

  std::optional<size_t> identifier_prefix() {
    if (!identifier()) return std::nullopt;
    return pos_;
  }

 private:
  friend ExpressionGrammar;

  // --- Tokens ---
  bool identifier() {
    return word(R(Rule::identifier), [&](size_t p) { return revset_identifier_end(text_, p); });
  }
  bool strict_identifier() {
    return word(R(Rule::strict_identifier), [&](size_t p) { return revset_strict_identifier_end(text_, p); });
  }
  bool symbol() { return identifier() || string_literals(); }
  bool op(Rule r, std::string_view text) { return token(R(r), text); }

  // --- Operators ---
  // Whether an operator of a family whose operators start with one of
  // `firsts` may match here; always when recording, since each operator tried
  // counts then.
  bool may_match(std::string_view firsts) const {
    if (recording_) return true;
    const char c = char_at(pos_);
    return std::any_of(firsts.begin(), firsts.end(), [c](char first) { return first == c; });
  }
  bool range_ops() {
    return may_match(":.") && (op(Rule::dag_range_op, "::") || op(Rule::compat_dag_range_op, ":") ||
           op(Rule::range_op, ".."));
  }
  bool range_pre_ops() {
    return may_match(":.") && (op(Rule::dag_range_pre_op, "::") || op(Rule::compat_dag_range_pre_op, ":") ||
           op(Rule::range_pre_op, ".."));
  }
  bool range_post_ops() {
    return may_match(":.") && (op(Rule::dag_range_post_op, "::") || op(Rule::compat_dag_range_post_op, ":") ||
           op(Rule::range_post_op, ".."));
  }
  bool range_all_ops() {
    return may_match(":.") &&
           (op(Rule::dag_range_all_op, "::") || op(Rule::range_all_op, ".."));
  }
  bool infix_op() {
    return may_match("|&~+-") &&
           (op(Rule::union_op, "|") || op(Rule::intersection_op, "&") ||
            op(Rule::difference_op, "~") || op(Rule::compat_add_op, "+") ||
            op(Rule::compat_sub_op, "-"));
  }

  // --- Expressions ---
  bool keyword_argument() {
    if (!recording_) {  // it fails before its value otherwise
      size_t p = revset_strict_identifier_end(text_, pos_);
      if (p == pos_) return false;
      while (is_whitespace(char_at(p))) ++p;
      if (char_at(p) != '=') return false;
    }
    return rule(R(Rule::keyword_argument), RuleKind::kNormal, [&] {
      if (!strict_identifier()) return false;
      skip_whitespace();
      if (!lit('=')) return false;
      skip_whitespace();
      return expression();
    });
  }
  bool argument() { return keyword_argument() || expression(); }
  bool pattern_value() {
    return rule(R(Rule::pattern_value_expression), RuleKind::kNormal,
                [&] { return neighbors_expression(); });
  }
  bool primary() {
    return rule(R(Rule::primary), RuleKind::kNormal, [&] {
      if (parenthesized()) return true;
      if (!recording_) return unrecorded_primary_rest();
      if (function() || pattern()) return true;
      if (group([&] { return symbol() && op(Rule::at_op, "@") && symbol(); })) return true;
      if (group([&] { return symbol() && op(Rule::at_op, "@"); })) return true;
      return symbol() || op(Rule::at_op, "@");
    });
  }
  // The alternatives after the parenthesised one, when no failure is
  // recorded: the same choice, with each name read once. A call or a pattern
  // is tried only where its name is followed by "(" or ":", since it fails
  // before anything nests otherwise; the three symbol forms share their
  // first symbol.
  bool unrecorded_primary_rest() {
    if (char_at(function_name_end(text_, pos_)) == '(' && function()) return true;
    if (char_at(revset_strict_identifier_end(text_, pos_)) == ':' && pattern()) return true;
    if (!symbol()) return op(Rule::at_op, "@");
    group([&] {
      if (!op(Rule::at_op, "@")) return false;
      group([&] { return symbol(); });
      return true;
    });
    return true;
  }
  bool neighbors_expression_unmemoized() {
    return group([&] {
      if (!primary()) return false;
      while (may_match("-+^") && (op(Rule::parents_op, "-") || op(Rule::children_op, "+") ||
                                  op(Rule::compat_parents_op, "^"))) {
      }
      return true;
    });
  }

  // What the neighbour expression at one position gave: its nodes (in
  // memo_ids_) and its effect on the failure records (in memo_records_).
  struct Memo {
    int32_t earlier = -1;  // the memo of the same position at another nesting
    int nesting = 0;
    bool ok = false;
    size_t end = 0;
    uint32_t ids_begin = 0;
    uint32_t ids_count = 0;
    Effect effect;
  };

  bool neighbors_expression() {
    if (!memoize_) return neighbors_expression_unmemoized();
    if (!recording_) return unrecorded_neighbors_expression();
    if (too_deep_) return false;
    const size_t p = pos_;
    if (memo_slot_.empty()) memo_slot_.assign(text_.size() + 1, -1);
    // One memo per position and nesting: a position reached at two depths in
    // turn would otherwise read its expression again each time, which nested
    // unclosed calls and patterns make exponential.
    int32_t slot = memo_slot_[p];
    while (slot >= 0 && memo_[slot].nesting != nesting_) slot = memo_[slot].earlier;
    if (slot >= 0) {
      const Memo& m = memo_[slot];
      replay(m.effect, memo_records_);
      if (!m.ok) return false;
      const auto first = memo_ids_.begin() + m.ids_begin;
      pending_.insert(pending_.end(), first, first + m.ids_count);
      pos_ = m.end;
      return true;
    }
    Memo m;
    m.nesting = nesting_;
    const size_t mark = pending_.size();
    m.ok = isolated([&] { return neighbors_expression_unmemoized(); }, &m.effect, memo_records_);
    if (too_deep_) return false;
    if (m.ok) {
      m.ids_begin = static_cast<uint32_t>(memo_ids_.size());
      m.ids_count = static_cast<uint32_t>(pending_.size() - mark);
      memo_ids_.insert(memo_ids_.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark),
                       pending_.end());
      m.end = pos_;
    }
    m.earlier = memo_slot_[p];
    memo_slot_[p] = static_cast<int32_t>(memo_.size());
    memo_.push_back(m);
    keep_nodes();
    return m.ok;
  }

  // Without failure records, only a neighbour expression that failed is
  // ever asked for again at its position (a pattern whose value fails is
  // read again as a name and a range operator before the same value), so
  // only failures are remembered. A failure without the nesting bound holds
  // at every depth, and one with it fails the whole run.
  bool unrecorded_neighbors_expression() {
    const size_t p = pos_;
    if (!failed_at_.empty() && failed_at_[p]) return false;
    if (neighbors_expression_unmemoized()) return true;
    if (failed_at_.empty()) failed_at_.assign(text_.size() + 1, false);
    failed_at_[p] = true;
    return false;
  }

  bool range_expression() {
    if (!recording_) return unrecorded_range_expression();
    return group([&] { return neighbors_expression() && range_ops() && neighbors_expression(); }) ||
           group([&] { return neighbors_expression() && range_post_ops(); }) ||
           group([&] { return range_pre_ops() && neighbors_expression(); }) ||
           neighbors_expression() || range_all_ops();
  }
  // The same choice when no failure is recorded, with the neighbour
  // expression read once: where it matches, no prefix operator can.
  bool unrecorded_range_expression() {
    if (neighbors_expression()) {
      if (!group([&] { return range_ops() && neighbors_expression(); })) range_post_ops();
      return true;
    }
    return group([&] { return range_pre_ops() && neighbors_expression(); }) || range_all_ops();
  }
  bool operand() { return range_expression(); }

  bool memoize_;
  std::pmr::vector<int32_t> memo_slot_;
  std::pmr::vector<Memo> memo_;
  std::pmr::vector<uint32_t> memo_ids_;
  std::pmr::vector<uint16_t> memo_records_;
  std::pmr::vector<bool> failed_at_;
};

}  // namespace

bool run_revset_program(std::string_view text, bool memoize, PegTree* tree, PegFailure* failure) {
  return run_revset_grammar(text, memoize, Recording::kOff, tree, failure) ||
         run_revset_grammar(text, memoize, Recording::kOn, tree, failure);
}

bool run_revset_grammar(std::string_view text, bool memoize, Recording recording, PegTree* tree,
                        PegFailure* failure) {
  return RevsetGrammar(text, tree->memory(), memoize, recording).program(tree, failure);
}

std::optional<size_t> match_revset_identifier(std::string_view text) {
  ParseArena arena;
  return RevsetGrammar(text, arena.get(), false, Recording::kOff).identifier_prefix();
}

}  // namespace vz_lib::dsl
