// Chained setters with an lvalue and an rvalue form, so that a chain on a
// temporary moves the definition along instead of copying it.
#pragma once

#include <utility>

// Declares `Type& name(param) &` and `Type&& name(param) &&`.
#define OMB_CLI_SETTER(Type, name, param) \
  Type& name(param)&;                     \
  Type&& name(param)&&;

// Defines both forms; `body` runs on *this.
#define OMB_CLI_DEFINE_SETTER(Type, name, param, body) \
  Type& Type::name(param)& {                           \
    body;                                              \
    return *this;                                      \
  }                                                    \
  Type&& Type::name(param)&& {                         \
    body;                                              \
    return std::move(*this);                           \
  }
