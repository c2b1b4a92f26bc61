#include "dsl/revset_grammar.h"

#include <cstdint>
#include <vector>

#include "vz_lib/revset_parser.h"

namespace vz_lib::dsl {
namespace {

using revset_parser::Rule;

constexpr uint16_t R(Rule r) { return static_cast<uint16_t>(r); }

constexpr LiteralRules kLiterals{R(Rule::string_escape),      R(Rule::string_content),
                                 R(Rule::string_literal),     R(Rule::raw_string_content),
                                 R(Rule::raw_string_literal), R(Rule::function_name)};

class RevsetGrammar : public PegRun {
 public:
  RevsetGrammar(std::string_view text, bool memoize, Recording recording)
      : PegRun(text, recording), memoize_(memoize) {}

  bool program(PegTree* tree, PegFailure* failure) {
    const bool ok = group([&] {
      skip_whitespace();
      if (!expression()) return false;
      skip_whitespace();
      return rule(R(Rule::EOI), RuleKind::kNormal, [&] { return at_end(); });
    });
    if (!finish(ok, failure)) return false;
    *tree = std::move(tree_);
    return true;
  }

  std::optional<size_t> identifier_prefix() {
    if (!identifier()) return std::nullopt;
    return pos_;
  }

 private:
  void skip_whitespace() {
    while (whitespace()) {
    }
  }

  // --- Tokens ---
  bool identifier_part() {
    const auto part_char = [](char32_t c) { return is_xid_continue(c) || c == '*' || c == '/'; };
    if (!char_if(part_char)) return false;
    while (char_if(part_char)) {
    }
    return true;
  }
  bool identifier() {
    return rule(R(Rule::identifier), RuleKind::kAtomic, [&] {
      if (!identifier_part()) return false;
      while (group([&] {
        if (peek() == '-') {
          while (lit('-')) {
          }
        } else if (!lit('.') && !lit('+')) {
          return false;
        }
        return identifier_part();
      })) {
      }
      return true;
    });
  }
  bool strict_identifier_part() {
    const auto part_char = [](char32_t c) { return is_ascii_alnum(c) || c == '_' || c == '/'; };
    if (!char_if(part_char)) return false;
    while (char_if(part_char)) {
    }
    return true;
  }
  bool strict_identifier() {
    return rule(R(Rule::strict_identifier), RuleKind::kAtomic, [&] {
      if (!strict_identifier_part()) return false;
      while (group([&] {
        return (lit('.') || lit('-') || lit('+')) && strict_identifier_part();
      })) {
      }
      return true;
    });
  }
  bool symbol() {
    return identifier() || string_literal(kLiterals) || raw_string_literal(kLiterals);
  }
  bool op(Rule r, std::string_view text) { return token(R(r), text); }

  // --- Operators ---
  bool range_ops() {
    return op(Rule::dag_range_op, "::") || op(Rule::compat_dag_range_op, ":") ||
           op(Rule::range_op, "..");
  }
  bool range_pre_ops() {
    return op(Rule::dag_range_pre_op, "::") || op(Rule::compat_dag_range_pre_op, ":") ||
           op(Rule::range_pre_op, "..");
  }
  bool range_post_ops() {
    return op(Rule::dag_range_post_op, "::") || op(Rule::compat_dag_range_post_op, ":") ||
           op(Rule::range_post_op, "..");
  }
  bool range_all_ops() { return op(Rule::dag_range_all_op, "::") || op(Rule::range_all_op, ".."); }
  bool infix_op() {
    return op(Rule::union_op, "|") || op(Rule::intersection_op, "&") ||
           op(Rule::difference_op, "~") || op(Rule::compat_add_op, "+") ||
           op(Rule::compat_sub_op, "-");
  }

  // --- Expressions ---
  bool function() {
    const size_t start = pos_;
    return rule(R(Rule::function), RuleKind::kNormal, [&] {
      if (!function_name(kLiterals) || !lit('(')) return false;
      return nested(start, [&] {
        skip_whitespace();
        if (!function_arguments()) return false;
        skip_whitespace();
        return lit(')');
      });
    });
  }
  bool keyword_argument() {
    return rule(R(Rule::keyword_argument), RuleKind::kNormal, [&] {
      if (!strict_identifier()) return false;
      skip_whitespace();
      if (!lit('=')) return false;
      skip_whitespace();
      return expression();
    });
  }
  bool argument() { return keyword_argument() || expression(); }
  bool function_arguments() {
    return rule(R(Rule::function_arguments), RuleKind::kNormal, [&] {
      if (!argument()) return true;  // the empty alternative
      while (group([&] {
        skip_whitespace();
        if (!lit(',')) return false;
        skip_whitespace();
        return argument();
      })) {
      }
      group([&] {
        skip_whitespace();
        return lit(',');
      });
      return true;
    });
  }
  bool pattern() {
    const size_t start = pos_;
    return rule(R(Rule::pattern), RuleKind::kNormal, [&] {
      if (!strict_identifier() || !op(Rule::pattern_kind_op, ":")) return false;
      return nested(start, [&] {
        return rule(R(Rule::pattern_value_expression), RuleKind::kNormal,
                    [&] { return neighbors_expression(); });
      });
    });
  }
  bool primary() {
    return rule(R(Rule::primary), RuleKind::kNormal, [&] {
      const size_t start = pos_;
      if (group([&] {
            if (!lit('(')) return false;
            return nested(start, [&] {
              skip_whitespace();
              if (!expression()) return false;
              skip_whitespace();
              return lit(')');
            });
          })) {
        return true;
      }
      if (function() || pattern()) return true;
      if (group([&] { return symbol() && op(Rule::at_op, "@") && symbol(); })) return true;
      if (group([&] { return symbol() && op(Rule::at_op, "@"); })) return true;
      return symbol() || op(Rule::at_op, "@");
    });
  }
  bool neighbors_expression_unmemoized() {
    return group([&] {
      if (!primary()) return false;
      while (op(Rule::parents_op, "-") || op(Rule::children_op, "+") ||
             op(Rule::compat_parents_op, "^")) {
      }
      return true;
    });
  }

  // What the neighbour expression at one position gave: its nodes (in
  // memo_ids_) and its effect on the failure records (in memo_records_).
  struct Memo {
    int nesting = 0;
    bool ok = false;
    size_t end = 0;
    uint32_t ids_begin = 0;
    uint32_t ids_count = 0;
    Effect effect;
  };

  bool neighbors_expression() {
    if (!memoize_) return neighbors_expression_unmemoized();
    if (too_deep_) return false;
    const size_t p = pos_;
    if (memo_slot_.empty()) memo_slot_.assign(text_.size() + 1, -1);
    if (const int32_t slot = memo_slot_[p]; slot >= 0 && memo_[slot].nesting == nesting_) {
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
    memo_slot_[p] = static_cast<int32_t>(memo_.size());
    memo_.push_back(m);
    keep_nodes();
    return m.ok;
  }

  bool range_expression() {
    return group([&] { return neighbors_expression() && range_ops() && neighbors_expression(); }) ||
           group([&] { return neighbors_expression() && range_post_ops(); }) ||
           group([&] { return range_pre_ops() && neighbors_expression(); }) ||
           neighbors_expression() || range_all_ops();
  }
  void negations() {
    while (group([&] {
      if (!op(Rule::negate_op, "~")) return false;
      skip_whitespace();
      return true;
    })) {
    }
  }
  bool expression() {
    return rule(R(Rule::expression), RuleKind::kNormal, [&] {
      negations();
      if (!range_expression()) return false;
      while (group([&] {
        skip_whitespace();
        if (!infix_op()) return false;
        skip_whitespace();
        negations();
        return range_expression();
      })) {
      }
      return true;
    });
  }

  bool memoize_;
  std::vector<int32_t> memo_slot_;
  std::vector<Memo> memo_;
  std::vector<uint32_t> memo_ids_;
  std::vector<uint16_t> memo_records_;
};

}  // namespace

bool run_revset_program(std::string_view text, bool memoize, PegTree* tree, PegFailure* failure) {
  if (RevsetGrammar(text, memoize, Recording::kOff).program(tree, failure)) return true;
  return RevsetGrammar(text, memoize, Recording::kOn).program(tree, failure);
}

std::optional<size_t> match_revset_identifier(std::string_view text) {
  return RevsetGrammar(text, false, Recording::kOff).identifier_prefix();
}

}  // namespace vz_lib::dsl
