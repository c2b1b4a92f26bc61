// The parse error of an expression language, generic over the language's
// error kinds: a kind, the located message shown to the user, and an
// optional cause. Its display is the rendering of the located message.
//
// `Kind` provides: message_text(), debug_string(), kErrorName, and the
// factories syntax_error(), expression(text), invalid_arguments(name, message),
// alias_expansion(text, is_parameter) and recursive_alias(text).
#pragma once

#include <string>
#include <utility>

#include "vz_lib/dsl_util.h"
#include "vz_lib/error.h"
#include "vz_lib/error_value.h"
#include "vz_lib/located_error.h"

namespace vz_lib::dsl_util {

template <typename Kind>
class ParseError {
 public:
  using KindType = Kind;

  // The kind's message at `span`, no source.
  static ParseError with_span(Kind kind, const Span& span) {
    std::string text = kind.message_text();
    return ParseError(std::move(kind),
                      LocatedError::at_span(span.text, span.start, span.end, std::move(text)));
  }
  // A grammar failure whose record already holds its message.
  static ParseError syntax_error(LocatedError located_error) {
    return ParseError(Kind::syntax_error(), std::move(located_error));
  }
  // "In alias `{}`" (or "In function parameter `{}`" for a parameter) at
  // `span`, caused by `inner`.
  static ParseError within_alias_expansion(ParseError inner, const AliasId& id, const Span& span) {
    return with_span(Kind::alias_expansion(id.display(), id.kind == AliasId::Kind::kParameter),
                     span)
        .with_source(to_error_ptr(std::move(inner)));
  }
  // An argument check's failure: "Function `{}`: {}" at its span.
  static ParseError from(const InvalidArguments& error) {
    return with_span(Kind::invalid_arguments(std::string(error.name), error.message), error.span);
  }
  // The error with `source` as its cause (an earlier one is dropped).
  ParseError with_source(ErrorPtr source) && {
    source_ = std::move(source);
    return std::move(*this);
  }

  const Kind& kind() const { return kind_; }
  Kind& kind() { return kind_; }
  const LocatedError& located_error() const { return located_error_; }
  std::string message() const { return located_error_.render(); }
  ErrorPtr source() const { return source_; }
  std::string debug_string() const {
    std::string out(Kind::kErrorName);
    out += " { kind: " + kind_.debug_string() + ", located_error: " +
           located_error_.debug_string() + ", source: ";
    out += source_ ? "Some(" + source_->message() + ")" : "None";
    return out + " }";
  }

 private:
  ParseError(Kind kind, LocatedError located_error)
      : kind_(std::move(kind)), located_error_(std::move(located_error)) {}
  Kind kind_;
  LocatedError located_error_;
  ErrorPtr source_;
};

}  // namespace vz_lib::dsl_util
