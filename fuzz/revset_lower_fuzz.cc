// Revision-set texts parsed and lowered with a workspace (file sets and
// dates included), and the same text read as a date: an expression, a
// date or an error, never a crash. A text read in one pass gets the tree
// the grammar run makes.
#include <cstdlib>

#include "fuzz_input.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_parser.h"

using namespace vz_lib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = ombrel_cli::fuzz::as_text(data, size);
  static const revset::RevsetExtensions extensions = revset::RevsetExtensions::default_extensions();
  static const repo_path::RepoPathUiConverter converter{"/ws/sub", "/ws"};
  const time_util::DatePatternContext now{{1700000000000}, 0};
  const revset::LoweringContext context{"me@example.com", nullptr, &extensions, std::string("git"),
                                        revset::RevsetWorkspaceScope{&converter, "default"}, now};
  const auto one_pass = revset_parser::parse_program(text);
  const auto grammar = revset_parser::parse_program(text, {.one_pass = false});
  if (one_pass.has_value() != grammar.has_value()) std::abort();
  if (one_pass && revset_parser::debug_tree(*one_pass) != revset_parser::debug_tree(*grammar)) std::abort();
  if (!one_pass && one_pass.error().message() != grammar.error().message()) std::abort();
  revset::RevsetDiagnostics diagnostics;
  (void)revset::parse(diagnostics, text, {nullptr, nullptr, context});
  (void)time_util::parse_date_text(text, now);
  return 0;
}
