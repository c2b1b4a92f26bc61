// The command line on any argument vector (the input cut at NUL bytes): a
// command, or a usage error, never a crash.
#include "cli/command.h"
#include "fuzz_input.h"
#include "grammar/cli.h"

using namespace ombrel_cli;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args = fuzz::split_at_nul(fuzz::as_text(data, size));
  args.insert(args.begin(), "omb");
  static const cli::Command root = Cli::command();
  auto matches = root.parse(args);
  if (!matches) {
    (void)matches.error().exit_code();
    return 0;
  }
  (void)Commands::from_arg_matches_mut(*matches);
  return 0;
}
