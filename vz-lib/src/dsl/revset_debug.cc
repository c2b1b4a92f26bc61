// The compact rendering of revision-set trees.
#include "dsl/debug_tree.h"
#include "vz_lib/revset_parser.h"

namespace vz_lib::revset_parser {
namespace {

struct RevsetNames {
  static std::string_view op_name(UnaryOp op) {
    constexpr std::string_view kNames[] = {"Negate",    "DagRangePre", "DagRangePost", "RangePre",
                                           "RangePost", "Parents",     "Children"};
    // The enum's integer value is the index, so the names must stay in the order of the
    // enumerators' values, e.g. Parents at 5.
    return kNames[static_cast<int>(op)];
  }
  static std::string_view op_name(BinaryOp op) {
    constexpr std::string_view kNames[] = {"Intersection", "Difference", "DagRange", "Range"};
    // Same indexing as above: Intersection is 0 and Range is 3.
    return kNames[static_cast<int>(op)];
  }
  // Prints the name before the remote, each passed through debug_quote.
  static void render_own(const RemoteSymbol& k, std::string& out) {
    fmt::format_to(std::back_inserter(out), "RemoteSymbol({}, {})", debug_quote(k.name),
                   debug_quote(k.remote));
  }
  static void render_own(const AtWorkspace& k, std::string& out) {
    fmt::format_to(std::back_inserter(out), "AtWorkspace({})", debug_quote(k.name));
  }
  // Kinds without fields print only their kind name.
  static void render_own(const AtCurrentWorkspace&, std::string& out) { out += "AtCurrentWorkspace"; }
  static void render_own(const DagRangeAll&, std::string& out) { out += "DagRangeAll"; }
  static void render_own(const RangeAll&, std::string& out) { out += "RangeAll"; }
};

}  // namespace

std::string debug_tree(const ExpressionNode& node) {
  std::string out;
  // The renderer walks the node and appends to `out`, taking operator names and the own renderings
  // of these kinds from RevsetNames.
  dsl::TreeRenderer<ExpressionKind, RevsetNames>().render(node, out);
  return out;
}

}  // namespace vz_lib::revset_parser
