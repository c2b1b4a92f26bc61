#include "dsl/fileset_grammar.h"

#include "vz_lib/fileset_parser.h"

namespace vz_lib::dsl {
namespace {

using fileset_parser::Rule;

constexpr uint16_t R(Rule r) { return static_cast<uint16_t>(r); }

constexpr LiteralRules kLiterals{R(Rule::string_escape),      R(Rule::string_content),
                                 R(Rule::string_literal),     R(Rule::raw_string_content),
                                 R(Rule::raw_string_literal), R(Rule::function_name)};

class FilesetGrammar : public PegRun {
 public:
  using PegRun::PegRun;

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

 private:
  void skip_whitespace() {
    while (whitespace()) {
    }
  }
  bool op(Rule r, char c) { return token(R(r), std::string_view(&c, 1)); }

  bool identifier() {
    return rule(R(Rule::identifier), RuleKind::kAtomic, [&] {
      const auto word_char = [](char32_t c) {
        switch (c) {
          case '+': case '-': case '.': case '@': case '_': case '*': case '?': case '[':
          case ']': case '/': case '\\':
            return true;
          default:
            return is_xid_continue(c);
        }
      };
      if (!char_if(word_char)) return false;
      while (char_if(word_char)) {
      }
      return true;
    });
  }
  bool strict_identifier_part() {
    const auto part_char = [](char32_t c) { return is_ascii_alnum(c) || c == '_'; };
    if (!char_if(part_char)) return false;
    while (char_if(part_char)) {
    }
    return true;
  }
  bool strict_identifier() {
    return rule(R(Rule::strict_identifier), RuleKind::kAtomic, [&] {
      if (!strict_identifier_part()) return false;
      while (group([&] { return lit('-') && strict_identifier_part(); })) {
      }
      return true;
    });
  }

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
  bool function_arguments() {
    return rule(R(Rule::function_arguments), RuleKind::kNormal, [&] {
      if (!expression()) return true;  // the empty alternative
      while (group([&] {
        skip_whitespace();
        if (!lit(',')) return false;
        skip_whitespace();
        return expression();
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
      if (!strict_identifier() || !op(Rule::pattern_kind_op, ':')) return false;
      return nested(start, [&] { return primary(); });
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
      return function() || pattern() || identifier() || string_literal(kLiterals) ||
             raw_string_literal(kLiterals);
    });
  }
  void prefix_ops() {
    while (group([&] {
      if (!op(Rule::negate_op, '~')) return false;
      skip_whitespace();
      return true;
    })) {
    }
  }
  bool infix_ops() {
    return op(Rule::union_op, '|') || op(Rule::intersection_op, '&') ||
           op(Rule::difference_op, '~');
  }
  bool expression() {
    return rule(R(Rule::expression), RuleKind::kNormal, [&] {
      prefix_ops();
      if (!primary()) return false;
      while (group([&] {
        skip_whitespace();
        if (!infix_ops()) return false;
        skip_whitespace();
        prefix_ops();
        return primary();
      })) {
      }
      return true;
    });
  }
};

}  // namespace

bool run_fileset_program(std::string_view text, PegTree* tree, PegFailure* failure) {
  if (FilesetGrammar(text, tree->memory(), Recording::kOff).program(tree, failure)) return true;
  return FilesetGrammar(text, tree->memory(), Recording::kOn).program(tree, failure);
}

}  // namespace vz_lib::dsl
