// Names of refs, remotes, git refs and workspaces. All are owned UTF-8 texts
// ordered byte by byte, a name before any longer name that begins with it
// (std::string's own order), which is the order of every map and listing of
// refs.
#pragma once

#include <compare>
#include <string>
#include <string_view>

namespace vz_lib::ref_name {

using RefNameBuf = std::string;        // a bookmark or tag name
using RemoteNameBuf = std::string;     // a remote's name
using GitRefNameBuf = std::string;     // a full git ref name ("refs/heads/main")
using WorkspaceNameBuf = std::string;  // a workspace's name

// The workspace whose working-copy commit the older single-id view form
// recorded.
inline constexpr std::string_view kDefaultWorkspaceName = "default";

// One remote ref named by its ref name and its remote, both borrowed.
// Ordered by ref name first, then by remote name.
struct RemoteRefSymbol {
  std::string_view name;
  std::string_view remote;

  friend bool operator==(const RemoteRefSymbol&, const RemoteRefSymbol&) = default;
  friend std::strong_ordering operator<=>(const RemoteRefSymbol&, const RemoteRefSymbol&) = default;
};

}  // namespace vz_lib::ref_name
