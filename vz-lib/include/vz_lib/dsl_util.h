// The parse-tree vocabulary shared by the engine's two expression languages
// (revision sets and file sets): source spans, expression nodes, function
// calls with their argument checks, alias identities, warning lists, and the
// close-name filter used for hints.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "vz_lib/inline_vec.h"

namespace vz_lib::dsl_util {

// The piece [start, end) of a parsed text (a whole expression, or the
// definition of an alias). The text is borrowed.
struct Span {
  std::string_view text;
  size_t start = 0;
  size_t end = 0;

  std::string_view as_str() const { return text.substr(start, end - start); }
  // From the start of this span to the end of `last` (same text).
  Span to(const Span& last) const { return Span{text, start, last.end}; }
};

// An owned, deep-copied pointer: trees are plain values.
template <typename T>
class Box {
 public:
  explicit Box(T&& value) : ptr_(std::make_unique<T>(std::move(value))) {}
  explicit Box(const T& value) : ptr_(std::make_unique<T>(value)) {}
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

template <typename Kind>
struct ExpressionNode {
  Kind kind;
  Span span;
};

// The identity of an alias, or of a parameter being substituted. Borrows its
// texts from the alias tables.
struct AliasId {
  enum class Kind { kSymbol, kPattern, kFunction, kParameter };
  Kind kind;
  std::string_view name;
  std::string_view parameter;               // kPattern: its one parameter
  std::span<const std::string> parameters;  // kFunction: the overload's parameters

  static AliasId symbol(std::string_view name) { return {Kind::kSymbol, name, {}, {}}; }
  static AliasId pattern(std::string_view name, std::string_view param) {
    return {Kind::kPattern, name, param, {}};
  }
  static AliasId function(std::string_view name, std::span<const std::string> params) {
    return {Kind::kFunction, name, {}, params};
  }
  static AliasId function_parameter(std::string_view name) {
    return {Kind::kParameter, name, {}, {}};
  }

  // "x", "g:p", "f(a, b)", "f()", "p".
  std::string display() const;
  friend bool operator==(const AliasId& a, const AliasId& b);
};

// The failure of an argument check.
struct InvalidArguments {
  std::string_view name;  // the function name as written
  std::string message;
  Span span;
};

template <typename Kind>
struct KeywordArgument {
  std::string_view name;
  Span name_span;
  ExpressionNode<Kind> value;
};

template <typename Kind>
struct FunctionCallNode {
  using Node = ExpressionNode<Kind>;

  std::string_view name;
  Span name_span;
  std::vector<Node> args;
  std::vector<KeywordArgument<Kind>> keyword_args;
  Span args_span;

  std::expected<void, InvalidArguments> expect_no_arguments() const {
    if (auto ok = check_counts(0, 0); !ok) return std::unexpected(std::move(ok.error()));
    return {};
  }
  // The arguments a check hands back: a few pointers, kept inline.
  using Arguments = InlineVec<const Node*, 4>;

  // Exactly `n` positional arguments.
  std::expected<Arguments, InvalidArguments> expect_exact_arguments(size_t n) const {
    if (auto ok = check_counts(n, 0); !ok) return std::unexpected(std::move(ok.error()));
    return required(n);
  }
  // `n` required arguments and `m` optional slots (null when absent).
  std::expected<std::pair<Arguments, Arguments>, InvalidArguments> expect_arguments(size_t n, size_t m) const {
    if (auto ok = check_counts(n, m); !ok) return std::unexpected(std::move(ok.error()));
    Arguments optional;
    for (size_t i = 0; i < m; ++i) optional.push_back(n + i < args.size() ? &args[n + i] : nullptr);
    return std::pair{required(n), std::move(optional)};
  }

  // Keyword arguments first ("Unexpected keyword arguments" over all of
  // them), then the count ("Expected {} arguments", "Expected {} to {}
  // arguments", plural for every count) at the argument list.
  std::expected<std::monostate, InvalidArguments> check_counts(size_t n, size_t m) const {
    if (!keyword_args.empty()) {
      return std::unexpected(InvalidArguments{
          name, "Unexpected keyword arguments",
          keyword_args.front().name_span.to(keyword_args.back().value.span)});
    }
    if (args.size() < n || args.size() > n + m) {
      return std::unexpected(InvalidArguments{name, count_message(n, n + m), args_span});
    }
    return std::monostate{};
  }

  // An error for this call at its argument list.
  InvalidArguments invalid_arguments(std::string message) const {
    return InvalidArguments{name, std::move(message), args_span};
  }

 private:
  Arguments required(size_t n) const {
    Arguments out;
    for (size_t i = 0; i < n; ++i) out.push_back(&args[i]);
    return out;
  }
  static std::string count_message(size_t min, size_t max);
};

// "Expected {} arguments" or "Expected {} to {} arguments".
std::string expected_arguments_message(size_t min, size_t max);

template <typename Kind>
std::string FunctionCallNode<Kind>::count_message(size_t min, size_t max) {
  return expected_arguments_message(min, max);
}

// The node kinds both languages share, generic over the language's kind.
struct Identifier {
  std::string_view name;
};
struct String {
  std::string value;
};
template <typename Kind>
struct PatternNode {
  std::string_view name;  // the pattern kind
  Span name_span;
  ExpressionNode<Kind> value;
};
template <typename Kind>
struct Pattern {
  Box<PatternNode<Kind>> pattern;
};
template <typename Op, typename Kind>
struct Unary {
  Op op;
  Box<ExpressionNode<Kind>> operand;
};
template <typename Op, typename Kind>
struct Binary {
  Op op;
  Box<ExpressionNode<Kind>> left;
  Box<ExpressionNode<Kind>> right;
};
template <typename Kind>
struct UnionAll {
  std::vector<ExpressionNode<Kind>> nodes;
};
template <typename Kind>
struct FunctionCall {
  Box<FunctionCallNode<Kind>> call;
};
template <typename Kind>
struct AliasExpanded {
  AliasId id;
  Box<ExpressionNode<Kind>> node;
};

// The warnings of one parse, in the order they were raised.
template <typename E>
class Diagnostics {
 public:
  void add(E warning) { items_.push_back(std::move(warning)); }
  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  std::vector<E> take() { return std::exchange(items_, {}); }

 private:
  std::vector<E> items_;
};

// Jaro similarity of two texts over Unicode scalar values (an invalid UTF-8
// byte counts as one value of its own), from 0 to 1.
double jaro_similarity(std::string_view a, std::string_view b);

// The candidates whose Jaro similarity to `name` is above 0.7, sorted by
// bytes, each once.
std::vector<std::string> collect_similar(std::string_view name,
                                         const std::vector<std::string_view>& candidates);

}  // namespace vz_lib::dsl_util
