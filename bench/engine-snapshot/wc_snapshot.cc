// wc-snapshot: the engine's working-copy snapshot from the command line, for
// the benchmark only.
//   wc-snapshot init DIR
//     DIR gets a .vz with a native store and a working copy in
//     .vz/working_copy recording the empty tree.
//   wc-snapshot DIR [--no-finish] [--quiet] [--max-new-file-size N]
//     locks the working copy, snapshots it (every new file tracked, no base
//     ignores, no size limit unless given), finishes with a new operation id
//     unless --no-finish, and prints PATH<TAB>KIND for every path of the
//     recorded tree, then untracked<TAB>PATH<TAB>REASON and
//     non-utf8<TAB>DIR<TAB>NAME lines (nothing with --quiet).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "vz_lib/gitignore.h"
#include "vz_lib/local_working_copy.h"
#include "vz_lib/matchers.h"
#include "vz_lib/settings.h"
#include "vz_lib/simple_backend.h"
#include "vz_lib/store.h"
#include "vz_lib/tree_diff.h"

namespace {

using namespace vz_lib;
namespace lwc = local_working_copy;

// Reports the error and returns 1 instead of exiting, so each caller passes it on as the process
// status.
int fail(const std::string& message) {
  std::fprintf(stderr, "wc-snapshot: %s\n", message.c_str());
  return 1;
}

std::shared_ptr<const store::Store> open_store(const std::filesystem::path& dir) {
  // Every call loads the native backend from DIR/.vz/store with a default signer, so init creates
  // the store directories before its first call.
  return store::Store::create(simple_backend::SimpleBackend::load(dir / ".vz" / "store"), signing::Signer(), {});
}

op_store::OperationId new_operation_id() {
  std::random_device random;
  std::vector<uint8_t> bytes(64);
  // Takes the low 8 bits of each random_device draw for 64 bytes, so each init and finish gets a
  // fresh operation id.
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return op_store::OperationId(std::move(bytes));
}

std::string kind_of(const backend::MergedTreeValue& value) {
  const auto* term = value.as_resolved();
  // A value with no single resolved term, or one resolved to absent, prints as conflict.
  if (term == nullptr || !*term) return "conflict";
  switch ((*term)->kind()) {
    case backend::TreeValue::Kind::kFile:
      return (*term)->as_file()->executable ? "executable" : "file";
    case backend::TreeValue::Kind::kSymlink:
      return "symlink";
    case backend::TreeValue::Kind::kGitSubmodule:
      return "submodule";
    case backend::TreeValue::Kind::kTree:
      break;
  }
  // A tree value leaves the switch and prints as tree.
  return "tree";
}

int init(const std::filesystem::path& dir, const settings::UserSettings& settings) {
  const auto store_dir = dir / ".vz" / "store";
  for (const char* sub : {"commits", "trees", "files", "symlinks"}) std::filesystem::create_directories(store_dir / sub);
  std::filesystem::create_directories(dir / ".vz" / "working_copy");
  auto store = open_store(dir);
  // The empty tree is written into the store before the working copy is initialized to record it.
  if (auto written = store->backend().write_tree(repo_path::RepoPath::root(), backend::Tree()); !written) {
    return fail(written.error().message());
  }
  // The working copy starts under a fresh operation id and the workspace name default.
  auto wc = lwc::LocalWorkingCopyFactory().init_working_copy(store, dir, dir / ".vz" / "working_copy",
                                                              new_operation_id(), "default", settings);
  if (!wc) return fail(wc.error().message());
  return 0;
}

int snapshot(const std::filesystem::path& dir, bool finish, bool quiet, uint64_t max_size,
             const settings::UserSettings& settings) {
  auto store = open_store(dir);
  auto wc = lwc::LocalWorkingCopyFactory().load_working_copy(store, dir, dir / ".vz" / "working_copy", settings);
  if (!wc) return fail(wc.error().message());
  // start_mutation takes the working-copy lock; snapshot and finish both act through the locked
  // handle.
  auto locked = (*wc)->start_mutation();
  if (!locked) return fail(locked.error().message());
  matchers::EverythingMatcher everything;
  matchers::NothingMatcher nothing;
  // The empty ignore file adds no ignores and the everything matcher tracks every new file;
  // max_size is UINT64_MAX unless --max-new-file-size was given.
  lwc::SnapshotOptions options{gitignore::GitIgnoreFile::empty(), everything, nothing, {}, max_size};
  auto result = (*locked)->snapshot(options);
  if (!result) return fail(result.error().message());
  if (finish) {
    // finish consumes the locked copy and records the snapshot under a new operation id.
    auto finished = std::move(**locked).finish(new_operation_id());
    if (!finished) return fail(finished.error().message());
  }
  // --quiet still snapshots and finishes and only skips the listing.
  if (quiet) return 0;
  const auto& [tree, stats] = *result;
  // Diffing from the empty tree lists every path of the snapshot tree as added, so after holds
  // each path's recorded value, printed as e.g. src/a.c<TAB>file.
  const merged_tree::MergedTree empty(store, merge::Merge<backend::TreeId>::resolved(store->empty_tree_id()),
                                     conflict_labels::ConflictLabels::unlabeled());
  auto stream = tree_diff::stream_without_trees(empty.diff_stream_internal(tree, everything));
  while (auto entry = stream->next()) {
    // A value that cannot be read ends the listing with status 1, after any lines already printed.
    if (!entry->values) return fail(entry->values.error().message());
    std::printf("%s\t%s\n", std::string(entry->path.as_internal_file_string()).c_str(),
                kind_of(entry->values->after).c_str());
  }
  for (const auto& [path, reason] : stats.untracked_paths) {
    std::printf("untracked\t%s\t%s\n", std::string(path.as_internal_file_string()).c_str(),
                reason.kind == lwc::UntrackedReason::Kind::kFileTooLarge ? "FileTooLarge" : "FileNotAutoTracked");
  }
  // Each line prints the directory holding the entry, then the entry's raw name.
  for (const auto& [path, name] : stats.non_utf8_names) {
    std::printf("non-utf8\t%s\t%s\n", std::string(path.as_internal_file_string()).c_str(), name.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  auto settings = settings::UserSettings::from_config(config::StackedConfig::with_defaults());
  // Settings come from the default config, and a failure there ends the program before any
  // argument is checked.
  if (!settings) return fail(settings.error().message());
  // init takes exactly one DIR; any other first argument is read as the snapshot's DIR.
  if (args.size() == 2 && args[0] == "init") return init(std::filesystem::absolute(args[1]), *settings);
  if (args.empty()) return fail("usage: wc-snapshot init DIR | wc-snapshot DIR [--no-finish] [--quiet] [--max-new-file-size N]");
  bool finish = true;
  bool quiet = false;
  uint64_t max_size = UINT64_MAX;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--no-finish") {
      finish = false;
    } else if (args[i] == "--quiet") {
      quiet = true;
    } else if (args[i] == "--max-new-file-size" && i + 1 < args.size()) {
      const std::string text(args[++i]);
      char* end = nullptr;
      max_size = std::strtoull(text.c_str(), &end, 10);
      // The first character must be a digit and strtoull must consume the whole text, so 10k, -5
      // and an empty value are rejected while 1048576 is accepted.
      if (text.empty() || text[0] < '0' || text[0] > '9' || *end != '\0') return fail("invalid size: " + text);
    } else {
      return fail("unknown argument: " + std::string(args[i]));
    }
  }
  // DIR is made absolute before the store and working copy under it are opened.
  return snapshot(std::filesystem::absolute(args[0]), finish, quiet, max_size, *settings);
}
