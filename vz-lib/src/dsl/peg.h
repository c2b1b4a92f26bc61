// The runtime under the hand-written grammars of both expression languages:
// parsing-expression matching with the four rule kinds (normal, silent,
// atomic, compound-atomic), a tree of rule-tagged nodes with byte spans, the
// record of the furthest failure with the rules expected there, and a bound
// on nesting.
//
// Failure records: when a rule attempted at position p fails (outside any
// atomic rule), nothing is recorded if p lies before the furthest position;
// beyond it the records are cleared and p becomes the furthest; at it, when
// the rule's own sub-rules added exactly one record at p that record stands
// for the rule, otherwise their records are replaced by the rule. Neither
// grammar tracks a rule inside a negative lookahead, so nothing is ever
// recorded as unexpected.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dsl/utf8_scan.h"

namespace vz_lib::dsl {

// How deep parentheses, calls and pattern values may nest.
inline constexpr int kMaxNesting = 256;

// --- Characters and words, for the grammars and for readers that scan
// their words alike ---

constexpr bool is_ascii_alpha(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_alnum(char32_t c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
inline bool is_grammar_whitespace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\x0c';
}
// The Unicode property XID_Continue.
bool is_non_ascii_xid_continue(char32_t c);
inline bool is_xid_continue(char32_t c) {
  return c < 0x80 ? is_ascii_alnum(c) || c == '_' : is_non_ascii_xid_continue(c);
}

// The end of the run of characters of `text` satisfying `pred` from `p`.
// Names are mostly ASCII, whose bytes are their own scalar values.
template <typename Pred>
size_t run_end(std::string_view text, size_t p, Pred&& pred) {
  for (;;) {
    if (p < text.size() && static_cast<unsigned char>(text[p]) < 0x80) {
      if (!pred(static_cast<char32_t>(text[p]))) return p;
      ++p;
      continue;
    }
    const Scalar s = decode_scalar(text, p);
    if (s.length == 0 || !pred(s.value)) return p;
    p += s.length;
  }
}

// The end of the function name at `p` ([A-Za-z_][A-Za-z0-9_]*), or `p`.
inline size_t function_name_end(std::string_view text, size_t p) {
  if (p >= text.size() || !(is_ascii_alpha(text[p]) || text[p] == '_')) return p;
  return run_end(text, p + 1, [](char32_t c) { return is_ascii_alnum(c) || c == '_'; });
}

struct PegNode {
  uint16_t rule;
  uint32_t first_child;  // index into PegTree::child_ids
  uint32_t child_count;
  size_t start;
  size_t end;
};

// The nodes of one parse. Node ids index `nodes`. The grammar runs take
// their scratch memory from the tree's memory resource too.
struct PegTree {
  explicit PegTree(std::pmr::memory_resource* memory = std::pmr::get_default_resource())
      : nodes(memory), child_ids(memory), top(memory) {}
  std::pmr::memory_resource* memory() const { return nodes.get_allocator().resource(); }

  std::string_view text;
  std::pmr::vector<PegNode> nodes;
  std::pmr::vector<uint32_t> child_ids;
  std::pmr::vector<uint32_t> top;  // the top-level nodes, in order
};

// The memory of one parse, taken as a whole and given back as a whole: its
// first kilobytes lie in the arena itself (on the caller's stack), the rest
// comes from the heap in growing blocks.
class ParseArena {
 public:
  ParseArena() : resource_(buffer_, sizeof buffer_) {}
  ParseArena(const ParseArena&) = delete;
  ParseArena& operator=(const ParseArena&) = delete;
  std::pmr::memory_resource* get() { return &resource_; }

 private:
  alignas(std::max_align_t) std::byte buffer_[16 * 1024];
  std::pmr::monotonic_buffer_resource resource_;
};

// A node of a finished parse, with its rule type.
template <typename Rule>
class Pair {
 public:
  Pair(const PegTree* tree, uint32_t id) : tree_(tree), id_(id) {}

  Rule rule() const { return static_cast<Rule>(node().rule); }
  size_t start() const { return node().start; }
  size_t end() const { return node().end; }
  std::string_view as_str() const { return tree_->text.substr(start(), end() - start()); }
  size_t child_count() const { return node().child_count; }
  Pair child(size_t i) const { return Pair(tree_, tree_->child_ids[node().first_child + i]); }

 private:
  const PegNode& node() const { return tree_->nodes[id_]; }
  const PegTree* tree_;
  uint32_t id_;
};

enum class RuleKind { kNormal, kAtomic, kCompoundAtomic };

// Where and why a parse failed.
struct PegFailure {
  size_t pos = 0;
  std::vector<uint16_t> expected;  // sorted by rule value, each once
  std::vector<uint16_t> unexpected;
  // Set when nesting went beyond kMaxNesting: the construct that crossed it.
  std::optional<std::pair<size_t, size_t>> too_deep;
};

// The rule values of the literal rules both grammars define alike.
struct LiteralRules {
  uint16_t string_escape;
  uint16_t string_content;
  uint16_t string_literal;
  uint16_t raw_string_content;
  uint16_t raw_string_literal;
  uint16_t function_name;
};

// Whether a run keeps the failure records. They matter only when the run
// fails, and a run makes the same tree either way: accepted texts are run
// once without them, and a text that fails is run again with them.
enum class Recording { kOff, kOn };

class PegRun {
 public:
  // The run's nodes and scratch memory come from `memory`.
  PegRun(std::string_view text, std::pmr::memory_resource* memory, Recording recording)
      : text_(text),
        tree_(memory),
        pending_(memory),
        recording_(recording == Recording::kOn),
        attempts_(memory) {
    tree_.text = text;
    // Room for a short text's nodes, so that most texts never grow them,
    // and for a long one's at about a node per four bytes (a name and the
    // operator after it make three), so that it grows them seldom: each
    // growth copies them within the arena, which keeps the old copy.
    const size_t room = text.size() + 16 <= 1024 ? text.size() + 16 : std::max<size_t>(1024, text.size() / 4);
    tree_.nodes.reserve(room);
    tree_.child_ids.reserve(room);
    pending_.reserve(64);
  }

 protected:
  // A rule of kind `kind` around `body`: produces its node on success
  // (unless inside an atomic rule), records the failure otherwise, and
  // always leaves the position and the pending nodes as they were on failure.
  template <typename F>
  bool rule(uint16_t r, RuleKind kind, F&& body) {
    if (too_deep_) return false;
    if (!recording_) return unrecorded_rule(r, kind, body);
    const size_t p = pos_;
    const bool outside_atomic = atomic_ == 0;
    const size_t index = p == attempt_pos_ ? attempts_.size() : floor_;
    const size_t prev = attempts_at(p);
    const size_t mark = pending_.size();
    const size_t node_mark = tree_.nodes.size();
    const size_t child_mark = tree_.child_ids.size();
    if (kind == RuleKind::kAtomic) ++atomic_;
    const bool ok = body();
    if (kind == RuleKind::kAtomic) --atomic_;
    if (ok) {
      if (outside_atomic) close_node(r, p, mark);
      return true;
    }
    pos_ = p;
    truncate(pending_, mark);
    drop_nodes_after(node_mark, child_mark);
    if (outside_atomic) track(r, p, index, prev);
    return false;
  }

  // rule() without the failure records.
  template <typename F>
  bool unrecorded_rule(uint16_t r, RuleKind kind, F& body) {
    const size_t p = pos_;
    const bool outside_atomic = atomic_ == 0;
    if (kind == RuleKind::kAtomic) {
      ++atomic_;
      const bool ok = body();
      --atomic_;
      if (!ok) {
        pos_ = p;
        return false;
      }
      if (outside_atomic) close_node(r, p, pending_.size());
      return true;
    }
    const size_t mark = pending_.size();
    const size_t node_mark = tree_.nodes.size();
    const size_t child_mark = tree_.child_ids.size();
    if (body()) {
      if (outside_atomic) close_node(r, p, mark);
      return true;
    }
    pos_ = p;
    truncate(pending_, mark);
    drop_nodes_after(node_mark, child_mark);
    return false;
  }

  // Drops the elements of `v` from `n` on: an end that only moves back.
  template <typename V>
  static void truncate(V& v, size_t n) {
    if (n < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(n), v.end());
  }
  // Forgets the nodes of a failed attempt, except those a memo entry holds.
  void drop_nodes_after(size_t node_mark, size_t child_mark) {
    if (node_mark >= kept_nodes_) truncate(tree_.nodes, node_mark);
    if (child_mark >= kept_child_ids_) truncate(tree_.child_ids, child_mark);
  }
  // Keeps every node made so far (a memo entry refers to them).
  void keep_nodes() {
    kept_nodes_ = tree_.nodes.size();
    kept_child_ids_ = tree_.child_ids.size();
  }

  // A normal rule that matches one literal and calls no other rule: the
  // same effect as rule() around lit(), without its bookkeeping.
  bool token(uint16_t r, std::string_view literal) {
    if (too_deep_) return false;
    const size_t p = pos_;
    if (starts_with_at(p, literal)) {
      pos_ += literal.size();
      if (atomic_ == 0) {
        pending_.push_back(static_cast<uint32_t>(tree_.nodes.size()));
        tree_.nodes.push_back(PegNode{r, static_cast<uint32_t>(tree_.child_ids.size()), 0, p, pos_});
      }
      return true;
    }
    if (atomic_ > 0 || !recording_ || p < attempt_pos_) return false;
    if (p > attempt_pos_) {
      attempts_.resize(floor_);
      attempt_pos_ = p;
    }
    attempts_.push_back(r);
    return false;
  }

  // A sequence or other silent group: undone as a whole when it fails.
  template <typename F>
  bool group(F&& body) {
    const size_t p = pos_;
    const size_t mark = pending_.size();
    if (body()) return true;
    pos_ = p;
    truncate(pending_, mark);
    return false;
  }

  // A construct that nests (parentheses, a call's arguments, a pattern
  // value) starting at `start`.
  template <typename F>
  bool nested(size_t start, F&& body) {
    if (too_deep_) return false;
    if (nesting_ >= kMaxNesting) {
      too_deep_ = std::pair{start, pos_ < text_.size() ? pos_ + 1 : pos_};
      return false;
    }
    ++nesting_;
    const bool ok = body();
    --nesting_;
    return ok;
  }

  bool lit(char c) {
    if (too_deep_ || pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  bool lit(std::string_view s) {
    if (too_deep_ || !starts_with_at(pos_, s)) return false;
    pos_ += s.size();
    return true;
  }
  // Operator literals are one or two bytes: compared in place.
  bool starts_with_at(size_t p, std::string_view s) const {
    if (text_.size() - p < s.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
      if (text_[p + i] != s[i]) return false;
    }
    return true;
  }
  static bool is_whitespace(char c) { return is_grammar_whitespace(c); }
  char char_at(size_t p) const { return p < text_.size() ? text_[p] : '\0'; }
  char peek() const { return char_at(pos_); }
  bool at_end() const { return pos_ >= text_.size(); }
  // One Unicode scalar value; fails at an invalid byte and at the end.
  bool any() {
    const int len = decode_scalar(text_, pos_).length;
    if (too_deep_ || len == 0) return false;
    pos_ += len;
    return true;
  }
  template <typename Pred>
  bool char_if(Pred&& pred) {
    const Scalar s = decode_scalar(text_, pos_);
    if (too_deep_ || s.length == 0 || !pred(s.value)) return false;
    pos_ += s.length;
    return true;
  }
  // An atomic rule over the word that `end_of(pos_)` finds (none when it
  // returns pos_).
  template <typename End>
  bool word(uint16_t r, End&& end_of) {
    return rule(r, RuleKind::kAtomic, [&] {
      const size_t end = end_of(pos_);
      if (end == pos_) return false;
      pos_ = end;
      return true;
    });
  }

  // Literal rules shared by both grammars.
  bool whitespace();  // silent
  bool string_escape(const LiteralRules& r);
  bool string_content(const LiteralRules& r);
  bool string_literal(const LiteralRules& r);
  bool raw_string_literal(const LiteralRules& r);
  bool function_name(const LiteralRules& r);

  // The result of running the start rule.
  bool finish(bool ok, PegFailure* failure);

  // Running a silent sub-parse in isolation and replaying its effect on the
  // failure records. `Effect` is what a sub-parse started at some position
  // does to them: nothing, or the furthest failure position it reached with
  // the records there as if nothing was recorded before.
  struct Effect {
    bool any = false;
    size_t pos = 0;
    uint32_t begin = 0;  // the records, in the pool given to isolated()
    uint32_t count = 0;
  };
  template <typename F>
  bool isolated(F&& body, Effect* effect, std::pmr::vector<uint16_t>& pool) {
    if (!recording_) return body();
    const size_t saved_pos = std::exchange(attempt_pos_, pos_);
    const size_t saved_floor = std::exchange(floor_, attempts_.size());
    const bool ok = body();
    effect->any = attempts_.size() > floor_;
    effect->pos = attempt_pos_;
    effect->begin = static_cast<uint32_t>(pool.size());
    pool.insert(pool.end(), attempts_.begin() + static_cast<std::ptrdiff_t>(floor_), attempts_.end());
    compact_records(pool, effect->begin);
    effect->count = static_cast<uint32_t>(pool.size() - effect->begin);
    attempts_.resize(floor_);
    floor_ = saved_floor;
    attempt_pos_ = saved_pos;
    replay(*effect, pool);
    return ok;
  }
  // The records of an effect are only ever replayed as a whole, and what
  // they decide depends only on which rules they name and on whether they
  // are none, one, or more: a rule whose sub-rules left exactly one record
  // lets it stand. So each rule is kept once, or twice when it is the only
  // one and was recorded more than once. Without this, a sub-parse replayed
  // at each of many nested positions would multiply its records.
  static void compact_records(std::pmr::vector<uint16_t>& pool, size_t begin) {
    const auto first = pool.begin() + static_cast<std::ptrdiff_t>(begin);
    const size_t count = pool.size() - begin;
    if (count <= 1) return;
    std::sort(first, pool.end());
    pool.erase(std::unique(first, pool.end()), pool.end());
    if (pool.size() - begin == 1) pool.push_back(pool.back());
  }
  void replay(const Effect& effect, const std::pmr::vector<uint16_t>& pool) {
    if (!effect.any || !recording_) return;
    const auto first = pool.begin() + effect.begin;
    if (effect.pos > attempt_pos_) {
      attempt_pos_ = effect.pos;
      attempts_.resize(floor_);
      attempts_.insert(attempts_.end(), first, first + effect.count);
    } else if (effect.pos == attempt_pos_) {
      attempts_.insert(attempts_.end(), first, first + effect.count);
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  int nesting_ = 0;
  PegTree tree_;
  std::pmr::vector<uint32_t> pending_;  // finished nodes not yet under a parent
  std::optional<std::pair<size_t, size_t>> too_deep_;
  const bool recording_;

 private:
  size_t kept_nodes_ = 0;
  size_t kept_child_ids_ = 0;
  size_t attempts_at(size_t p) const { return p == attempt_pos_ ? attempts_.size() - floor_ : 0; }
  void track(uint16_t r, size_t p, size_t index, size_t prev) {
    const size_t curr = attempts_at(p);
    if (curr > prev && curr - prev == 1) return;
    if (p == attempt_pos_) attempts_.resize(std::max(floor_, std::min(index, attempts_.size())));
    if (p > attempt_pos_) {
      attempts_.resize(floor_);
      attempt_pos_ = p;
    }
    if (p == attempt_pos_) attempts_.push_back(r);
  }
  void close_node(uint16_t r, size_t start, size_t mark) {
    const auto first = static_cast<uint32_t>(tree_.child_ids.size());
    const auto count = static_cast<uint32_t>(pending_.size() - mark);
    if (count > 0) {
      tree_.child_ids.insert(tree_.child_ids.end(), pending_.begin() + static_cast<std::ptrdiff_t>(mark),
                             pending_.end());
      truncate(pending_, mark);
    }
    pending_.push_back(static_cast<uint32_t>(tree_.nodes.size()));
    tree_.nodes.push_back(PegNode{r, first, count, start, pos_});
  }

  int atomic_ = 0;
  size_t attempt_pos_ = 0;
  // The records of the current run start at floor_; below it lie those of
  // the runs that an isolated() run interrupted.
  std::pmr::vector<uint16_t> attempts_;
  size_t floor_ = 0;
};

}  // namespace vz_lib::dsl
