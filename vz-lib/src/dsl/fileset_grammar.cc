/*
 * Supplies the file-set language's own pieces to the shared expression grammar, which calls back
 * into them through the derived type. Those pieces are the one-byte operator tokens, a loose
 * identifier for paths and globs, a dash-joined strict identifier, and the order in which a
 * primary's alternatives are tried. run_fileset_program first parses without failure records. Only
 * when that fails does it parse the same text again with them, so an accepted text never pays for
 * the bookkeeping.
 */
#include "dsl/fileset_grammar.h"

#include "dsl/expression_grammar.h"
#include "vz_lib/fileset_parser.h"

namespace vz_lib::dsl {
namespace {

// Not `Rule`: revset_grammar.cc, compiled in the same batch, has its own.
using FilesetRule = fileset_parser::Rule;

class FilesetGrammar : public ExpressionGrammar<FilesetGrammar, FilesetRule> {
 public:
  using ExpressionGrammar::ExpressionGrammar;

 private:
  friend ExpressionGrammar;

  // Each operator is a single byte matched by token(), which makes a childless node tagged with
  // the operator's rule.
  bool op(FilesetRule r, char c) { return token(rule_id(r), std::string_view(&c, 1)); }

  bool identifier() {
    return rule(rule_id(FilesetRule::identifier), RuleKind::kAtomic, [&] {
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
  // Not a rule of its own, so it makes no node: one or more ASCII letters, digits or underscores.
  bool strict_identifier_part() {
    const auto part_char = [](char32_t c) { return is_ascii_alnum(c) || c == '_'; };
    if (!char_if(part_char)) return false;
    while (char_if(part_char)) {
    }
    return true;
  }
  bool strict_identifier() {
    return rule(rule_id(FilesetRule::strict_identifier), RuleKind::kAtomic, [&] {
      if (!strict_identifier_part()) return false;
      // The group rewinds a dash that has no part after it, so "a-" matches just "a", while a-b-c
      // matches whole.
      while (group([&] { return lit('-') && strict_identifier_part(); })) {
      }
      return true;
    });
  }

  bool argument() { return expression(); }
  bool pattern_value() { return primary(); }
  bool operand() { return primary(); }
  bool primary() {
    return rule(rule_id(FilesetRule::primary), RuleKind::kNormal, [&] {
      // The first alternative that matches wins, so the order decides, for instance, that f(...)
      // is tried as a call before the bare identifier f.
      return parenthesized() || function() || pattern() || identifier() || string_literals();
    });
  }
  bool infix_op() {
    return op(FilesetRule::union_op, '|') || op(FilesetRule::intersection_op, '&') ||
           op(FilesetRule::difference_op, '~');
  }
};

}  // namespace

// Both runs use the same memory; the second, recording run happens only for a text that failed, to
// collect the rules expected at the furthest failure.
bool run_fileset_program(std::string_view text, PegTree* tree, PegFailure* failure) {
  if (FilesetGrammar(text, tree->memory(), Recording::kOff).program(tree, failure)) return true;
  return FilesetGrammar(text, tree->memory(), Recording::kOn).program(tree, failure);
}

}  // namespace vz_lib::dsl
