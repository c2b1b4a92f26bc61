// The parsed values of `browse`, `app` and `api`, and the request method
// enumeration of `api --method`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

struct BrowseRepo {
  std::optional<std::string> repo;
  BrowseOutput output;
  bool operator==(const BrowseRepo&) const = default;
};

struct BrowsePr {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  BrowseOutput output;
  bool operator==(const BrowsePr&) const = default;
};

struct BrowseIssue {
  std::uint64_t number = 0;
  std::optional<std::string> repo;
  BrowseOutput output;
  bool operator==(const BrowseIssue&) const = default;
};

using BrowseCommand = std::variant<BrowseRepo, BrowsePr, BrowseIssue>;

// `app open [TAB] [--pr PR]`: the grammar does not restrict the tab name.
struct AppOpen {
  std::optional<std::string> tab;
  std::optional<std::string> pr;
  AppTarget target;
  bool operator==(const AppOpen&) const = default;
};

// `prs` holds one or more pull-request references in command-line order.
struct AppPrAttach {
  std::vector<std::string> prs;
  AppTarget target;
  bool operator==(const AppPrAttach&) const = default;
};

struct AppPrDetach {
  std::vector<std::string> prs;
  AppTarget target;
  bool operator==(const AppPrDetach&) const = default;
};

struct AppPrList {
  AppTarget target;
  bool operator==(const AppPrList&) const = default;
};

using AppPrCommand = std::variant<AppPrAttach, AppPrDetach, AppPrList>;

struct AppPr {
  AppPrCommand command;
  bool operator==(const AppPr&) const = default;
};

using AppCommand = std::variant<AppOpen, AppPr>;

// The request methods in the order of the platform client's method byte
// (0 GET ... 4 DELETE), so a value converts by position.
enum class ApiMethod : std::uint8_t { Get, Post, Put, Patch, Delete };

// The lower-case name the command line uses: "get", "post", ...
std::string_view api_method_name(ApiMethod method);
// The method named exactly (case-sensitive, whole word) by `text`, if any.
std::optional<ApiMethod> parse_api_method(std::string_view text);

struct ApiArgs {
  std::string path;
  ApiMethod method = ApiMethod::Get;
  std::vector<std::string> query;       // `-q/--query`, repeatable
  std::vector<std::string> fields;      // `-f/--field`, repeatable
  std::vector<std::string> raw_fields;  // `-F/--raw-field`, repeatable
  std::optional<std::string> input;
  bool json = false;
  bool operator==(const ApiArgs&) const = default;
};

}  // namespace ombrel_cli
