// The parsed values of the actions secret and variable subcommands, in the
// repository scope (`actions secret|variable ...`) and in the organization
// scope (`org secret|variable ORG ...`). Which kind of key a value addresses
// follows from the command that attached the grammar, not from the value.
#pragma once

#include <optional>
#include <string>
#include <variant>

namespace ombrel_cli {

// Repository scope. `repo` (-R/--repo) and `org` (--org) may both be given;
// the handler decides which scope that selects.
struct KeyValueList {
  std::optional<std::string> repo;
  std::optional<std::string> org;
  bool json = false;
  bool operator==(const KeyValueList&) const = default;
};

struct KeyValueGet {
  std::string name;
  std::optional<std::string> repo;
  std::optional<std::string> org;
  bool json = false;
  bool operator==(const KeyValueGet&) const = default;
};

// Without VALUE the handler reads the value from standard input.
struct KeyValueSet {
  std::string name;
  std::optional<std::string> value;
  std::optional<std::string> repo;
  std::optional<std::string> org;
  bool json = false;
  bool operator==(const KeyValueSet&) const = default;
};

struct KeyValueDelete {
  std::string name;
  std::optional<std::string> repo;
  std::optional<std::string> org;
  bool json = false;
  bool operator==(const KeyValueDelete&) const = default;
};

using KeyValueCommand = std::variant<KeyValueList, KeyValueGet, KeyValueSet, KeyValueDelete>;

// Organization scope: the organization is the ORG positional of the
// attaching `org secret` / `org variable` command.
struct OrgKeyValueList {
  bool json = false;
  bool operator==(const OrgKeyValueList&) const = default;
};

struct OrgKeyValueGet {
  std::string name;
  bool json = false;
  bool operator==(const OrgKeyValueGet&) const = default;
};

struct OrgKeyValueSet {
  std::string name;
  std::optional<std::string> value;
  bool json = false;
  bool operator==(const OrgKeyValueSet&) const = default;
};

struct OrgKeyValueDelete {
  std::string name;
  bool json = false;
  bool operator==(const OrgKeyValueDelete&) const = default;
};

using OrgKeyValueCommand =
    std::variant<OrgKeyValueList, OrgKeyValueGet, OrgKeyValueSet, OrgKeyValueDelete>;

}  // namespace ombrel_cli
