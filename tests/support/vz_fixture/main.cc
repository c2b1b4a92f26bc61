// vz-fixture: builds engine histories for tests through the engine's own
// transactions and working copy. Each command is one transaction recorded
// as one operation, whose id it prints; failures print the engine's error
// text on standard error and exit with status 1.
//
//   vz-fixture [--at-op OPID] init DIR
//   vz-fixture init-git DIR GITDIR NAME=COMMIT...
//   vz-fixture [--at-op OPID] record DIR [-m MSG]
//   vz-fixture [--at-op OPID] edit DIR REV
//   vz-fixture [--at-op OPID] reword DIR REV -m MSG
//   vz-fixture [--at-op OPID] drop DIR REV
//   vz-fixture [--at-op OPID] bookmark DIR NAME REV
//   vz-fixture show DIR
//
// REV is a revision-set expression that must name exactly one commit; "@"
// is the workspace's working-copy commit.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "vz_fixture/fixture.h"

namespace {

int usage() {
  std::fputs(
      "usage: vz-fixture [--at-op OPID] (init DIR | init-git DIR GITDIR NAME=COMMIT... |\n"
      "                  record DIR [-m MSG] | edit DIR REV | reword DIR REV -m MSG |\n"
      "                  drop DIR REV | bookmark DIR NAME REV | show DIR)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<std::string> at_op;
  if (args.size() >= 2 && args[0] == "--at-op") {
    at_op = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  std::optional<std::string> message;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-m" && i + 1 < args.size()) {
      message = args[i + 1];
      args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
      break;
    }
  }
  if (args.size() < 2) return usage();
  const std::string& command = args[0];
  const std::string& dir = args[1];
  vz_fixture::Result result;
  if (command == "init" && args.size() == 2 && !message) {
    result = vz_fixture::init(dir);
  } else if (command == "init-git" && args.size() >= 4 && !message && !at_op) {
    result = vz_fixture::init_git(dir, args[2], std::vector<std::string>(args.begin() + 3, args.end()));
  } else if (command == "record" && args.size() == 2) {
    result = vz_fixture::record(dir, at_op, message);
  } else if (command == "edit" && args.size() == 3 && !message) {
    result = vz_fixture::edit(dir, at_op, args[2]);
  } else if (command == "reword" && args.size() == 3 && message) {
    result = vz_fixture::reword(dir, at_op, args[2], *message);
  } else if (command == "drop" && args.size() == 3 && !message) {
    result = vz_fixture::drop(dir, at_op, args[2]);
  } else if (command == "bookmark" && args.size() == 4 && !message) {
    result = vz_fixture::bookmark(dir, at_op, args[2], args[3]);
  } else if (command == "show" && args.size() == 2 && !message && !at_op) {
    result = vz_fixture::show(dir);
  } else {
    return usage();
  }
  if (!result) {
    std::fprintf(stderr, "%s\n", result.error().c_str());
    return 1;
  }
  std::fwrite(result->data(), 1, result->size(), stdout);
  std::fputc('\n', stdout);
  return 0;
}
