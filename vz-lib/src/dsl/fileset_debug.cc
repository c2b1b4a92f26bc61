// The compact rendering of file-set trees.
#include "dsl/debug_tree.h"
#include "vz_lib/fileset_parser.h"

namespace vz_lib::fileset_parser {
namespace {

// Supplies the labels the shared tree renderer prints: every unary operator is Negate, and any
// binary operator other than intersection is labelled Difference.
struct FilesetNames {
  static std::string_view op_name(UnaryOp) { return "Negate"; }
  static std::string_view op_name(BinaryOp op) {
    return op == BinaryOp::kIntersection ? "Intersection" : "Difference";
  }
};

}  // namespace

// Writes the whole tree into one string in the compact form the tests compare against, with each
// node's byte span, e.g. Identifier("a")@0..1.
std::string debug_tree(const ExpressionNode& node) {
  std::string out;
  dsl::TreeRenderer<ExpressionKind, FilesetNames>().render(node, out);
  return out;
}

}  // namespace vz_lib::fileset_parser
