// The parsed values of the operational groups: `ci`, `actions`, `automation`
// and `bot`. Run ids, automation ids and refs are free text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "grammar/platform/key_value_command.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

// repo stays unset when not given; pagination holds the paging options.
struct CiList {
  std::optional<std::string> repo;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const CiList&) const = default;
};

struct CiView {
  std::string run_id;
  bool json = false;
  bool operator==(const CiView&) const = default;
};

// follow is a plain switch read beside the run id.
struct CiLogs {
  std::string run_id;
  bool follow = false;
  bool json = false;
  bool operator==(const CiLogs&) const = default;
};

struct CiWatch {
  std::string run_id;
  bool json = false;
  bool operator==(const CiWatch&) const = default;
};

struct CiCancel {
  std::string run_id;
  bool json = false;
  bool operator==(const CiCancel&) const = default;
};

struct CiUsage {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const CiUsage&) const = default;
};

using CiCommand = std::variant<CiList, CiView, CiLogs, CiWatch, CiCancel, CiUsage>;

// repo is optional, while ref_name always has a value because --ref is required.
struct ActionsDispatchOptions {
  std::optional<std::string> repo;
  std::string ref_name;  // from the required `--ref`
  bool json = false;
  bool operator==(const ActionsDispatchOptions&) const = default;
};

// Secret and variable hold the same KeyValueCommand and differ only by type, which keeps them
// distinct alternatives in ActionsCommand.
struct ActionsSecret {
  KeyValueCommand command;
  bool operator==(const ActionsSecret&) const = default;
};

struct ActionsVariable {
  KeyValueCommand command;
  bool operator==(const ActionsVariable&) const = default;
};

using ActionsCommand = std::variant<ActionsDispatchOptions, ActionsSecret, ActionsVariable>;

struct AutomationList {
  // account stays unset when not given.
  std::optional<std::string> account;
  bool json = false;
  bool operator==(const AutomationList&) const = default;
};

// limit is optional, so an absent limit can be told apart from an explicit number; the uint32 type
// bounds its range.
struct AutomationRuns {
  std::string id;
  std::optional<std::uint32_t> limit;
  bool json = false;
  bool operator==(const AutomationRuns&) const = default;
};

struct AutomationEnable {
  std::string id;
  bool json = false;
  bool operator==(const AutomationEnable&) const = default;
};

struct AutomationDisable {
  std::string id;
  bool json = false;
  bool operator==(const AutomationDisable&) const = default;
};

using AutomationCommand =
    std::variant<AutomationList, AutomationRuns, AutomationEnable, AutomationDisable>;

// BotList is the only alternative of BotCommand, which is still declared as a variant like the
// other groups.
struct BotList {
  bool json = false;
  bool operator==(const BotList&) const = default;
};

using BotCommand = std::variant<BotList>;

}  // namespace ombrel_cli
