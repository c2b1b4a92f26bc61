/*
 * Checks both renderings of DebugText on a table of values, from an empty record up to nested
 * records, lists and tuples, comparing each value's one_line and multi_line output with the
 * expected text.
 */
#include "util/debug_text.h"

#include <gtest/gtest.h>

namespace vz_lib {
namespace {

using D = DebugText;

// A one-item tuple, written Pos(n) on one line and over three lines in the multi-line form.
D position(int n) { return D::tuple("Pos", {D::plain(std::to_string(n))}); }

TEST(DebugTextTest, WritesOneLineAndMultiLineForms) {
  struct Case {
    D value;
    std::string one_line;
    std::string multi_line;
  };
  // Each nesting level in the expected multi-line text adds four spaces, and every item ends with
  // a comma, including an item that closes a nested value.
  const std::vector<Case> cases = {
      {D::plain("a\nb"), "a\nb", "a\nb"},
      {D::record("Unit"), "Unit", "Unit"},
      {D::record("Open").etc(), "Open { .. }", "Open { .. }"},
      {D::list({}), "[]", "[]"},
      {position(5), "Pos(5)", "Pos(\n    5,\n)"},
      {D::record("R").field("a", D::plain("1")), "R { a: 1 }", "R {\n    a: 1,\n}"},
      {D::record("R").field("a", D::plain("1")).etc(), "R { a: 1, .. }", "R {\n    a: 1,\n    ..\n}"},
      {D::record("Eager").field("positions", D::list({position(9), position(2)})),
       "Eager { positions: [Pos(9), Pos(2)] }",
       "Eager {\n"
       "    positions: [\n"
       "        Pos(\n"
       "            9,\n"
       "        ),\n"
       "        Pos(\n"
       "            2,\n"
       "        ),\n"
       "    ],\n"
       "}"},
      {D::record("Outer").field("inner", D::record("Inner").field("x", D::list({})).field("y", D::record("W").etc())).etc(),
       "Outer { inner: Inner { x: [], y: W { .. } }, .. }",
       "Outer {\n"
       "    inner: Inner {\n"
       "        x: [],\n"
       "        y: W { .. },\n"
       "    },\n"
       "    ..\n"
       "}"},
      // A plain text of several lines keeps its lines at the nesting depth.
      {D::list({D::plain("a\nb")}), "[a\nb]", "[\n    a\n    b,\n]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.one_line(), c.one_line);
    EXPECT_EQ(c.value.multi_line(), c.multi_line);
  }
}

}  // namespace
}  // namespace vz_lib
