// The parsed values of the account groups: `auth`, `stack`, `org`, `profile`
// and `ssh-key`. (`whoami` and `status` carry only the `--json` flag, a
// `JsonOutput`.) `repo` is the `-R/--repo` value and `json` the `--json`
// flag wherever a subcommand takes them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "grammar/platform/key_value_command.h"
#include "grammar/platform/shared_args.h"

namespace ombrel_cli {

// Each of the three texts falls back to its environment variable
// (OMBREL_API_KEY, OMBREL_API_ENDPOINT, OMBREL_WEB_URL) when not given.
struct AuthLogin {
  std::optional<std::string> api_key;
  std::optional<std::string> api_endpoint;
  std::optional<std::string> web_url;
  bool json = false;
  bool operator==(const AuthLogin&) const = default;
};

struct AuthLogout {
  bool json = false;
  bool operator==(const AuthLogout&) const = default;
};

struct AuthStatus {
  bool json = false;
  bool operator==(const AuthStatus&) const = default;
};

struct AuthToken {
  bool show = false;
  bool json = false;
  bool operator==(const AuthToken&) const = default;
};

using AuthCommand = std::variant<AuthLogin, AuthLogout, AuthStatus, AuthToken>;

struct StackCreate {
  std::string branch;
  bool json = false;
  bool operator==(const StackCreate&) const = default;
};

// `clear` and `parent` are never both set: the parser rejects the pair.
struct StackTrack {
  std::optional<std::string> repo;
  std::optional<std::uint64_t> pull;
  std::optional<std::uint64_t> parent;
  bool clear = false;
  bool json = false;
  bool operator==(const StackTrack&) const = default;
};

struct StackLog {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const StackLog&) const = default;
};

struct StackNext {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const StackNext&) const = default;
};

struct StackPrev {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const StackPrev&) const = default;
};

struct StackRestack {
  std::optional<std::string> repo;
  bool json = false;
  bool operator==(const StackRestack&) const = default;
};

struct StackSync {
  std::optional<std::string> repo;
  std::optional<std::uint64_t> pull;
  std::optional<std::uint64_t> parent;
  bool json = false;
  bool operator==(const StackSync&) const = default;
};

struct StackSubmit {
  std::optional<std::string> repo;
  bool draft = false;
  bool json = false;
  bool operator==(const StackSubmit&) const = default;
};

using StackCommand = std::variant<StackCreate, StackTrack, StackLog, StackNext, StackPrev,
                                  StackRestack, StackSync, StackSubmit>;

struct OrgList {
  bool json = false;
  bool operator==(const OrgList&) const = default;
};

struct OrgView {
  std::string org;
  bool json = false;
  bool operator==(const OrgView&) const = default;
};

struct OrgMembers {
  std::string org;
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const OrgMembers&) const = default;
};

// `org secret ORG <list|get|set|delete>`.
struct OrgSecret {
  std::string org;
  OrgKeyValueCommand command;
  bool operator==(const OrgSecret&) const = default;
};

// `org variable ORG <list|get|set|delete>`.
struct OrgVariable {
  std::string org;
  OrgKeyValueCommand command;
  bool operator==(const OrgVariable&) const = default;
};

using OrgCommand = std::variant<OrgList, OrgView, OrgMembers, OrgSecret, OrgVariable>;

struct ProfileView {
  std::string login;
  bool json = false;
  bool operator==(const ProfileView&) const = default;
};

struct ProfileFollow {
  std::string login;
  bool json = false;
  bool operator==(const ProfileFollow&) const = default;
};

using ProfileCommand = std::variant<ProfileView, ProfileFollow>;

struct SshKeyList {
  PaginationArgs pagination;
  bool json = false;
  bool operator==(const SshKeyList&) const = default;
};

struct SshKeyAdd {
  std::string title;
  std::string key;  // the whole public key line, one argument
  bool json = false;
  bool operator==(const SshKeyAdd&) const = default;
};

struct SshKeyDelete {
  std::string id;  // kept as typed
  bool json = false;
  bool operator==(const SshKeyDelete&) const = default;
};

using SshKeyCommand = std::variant<SshKeyList, SshKeyAdd, SshKeyDelete>;

}  // namespace ombrel_cli
