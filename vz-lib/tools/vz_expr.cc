// vz-expr: a test driver for the engine's expression languages, built with
// the project and never installed.
//
//   vz-expr revset         one revision set per input line
//   vz-expr fileset        one file set per input line, parsed and resolved
//   vz-expr match FILESET  the input paths (one per line) that FILESET selects
//   vz-expr lower [--workspace]
//                          one revision set per input line, parsed and lowered
//                          (no aliases, e-mail "user@example.com", local time;
//                          --workspace: workspace "default" at the driver's
//                          directory)
//   vz-expr resolve [--bookmarks FILE]
//                          as lower with the workspace, then resolved in a fresh
//                          temporary repository (the root commit, "default"'s
//                          working copy there, and a bookmark there for each
//                          line of FILE), optimised and resolved for visibility
//
// The parse modes print "ok" for a line that is accepted, else the error's
// display, one "caused by: " line per error in its chain of sources, and an
// empty line; each warning of an accepted line comes before its "ok" in the
// same form, its first line starting with "warning: ". File sets take the
// driver's own directory as workspace root and current directory. The status
// is 0 unless the driver is misused.
#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "vz_lib/fileset.h"
#include "vz_lib/fileset_parser.h"
#include "testing/scratch_repo.h"
#include "testing/test_temp_dir.h"
#include "vz_lib/revset.h"
#include "vz_lib/revset_optimize.h"
#include "vz_lib/revset_resolve.h"
#include "vz_lib/store.h"
#include "vz_lib/revset_parser.h"

namespace {

using namespace vz_lib;

constexpr std::string_view kUsage =
    "usage: vz-expr revset | vz-expr fileset | vz-expr match FILESET | vz-expr lower [--workspace]\n"
    "       vz-expr resolve [--bookmarks FILE]\n";

// Standard output, written in large pieces.
class Output {
 public:
  ~Output() { flush(); }
  void write(std::string_view text) {
    buffer_.append(text);
    if (buffer_.size() >= (1 << 16)) flush();
  }
  void flush() {
    std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

// Calls `each` with every line of standard input, without its line feed.
template <typename F>
void for_each_input_line(F&& each) {
  std::string pending;
  std::string chunk(1 << 16, '\0');
  size_t n;
  while ((n = std::fread(chunk.data(), 1, chunk.size(), stdin)) > 0) {
    std::string_view data(chunk.data(), n);
    size_t nl;
    while ((nl = data.find('\n')) != std::string_view::npos) {
      if (pending.empty()) {
        each(data.substr(0, nl));
      } else {
        pending.append(data.substr(0, nl));
        each(std::string_view(pending));
        pending.clear();
      }
      data.remove_prefix(nl + 1);
    }
    pending.append(data);
  }
  if (!pending.empty()) each(std::string_view(pending));
}

template <typename E>
void write_error(Output& out, const E& error) {
  out.write(error.message());
  out.write("\n");
  for (ErrorPtr source = error.source(); source; source = source->source()) {
    out.write("caused by: ");
    out.write(source->message());
    out.write("\n");
  }
  out.write("\n");
}

repo_path::RepoPathUiConverter driver_directory() {
  std::error_code ec;
  std::filesystem::path dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
  if (ec || dir.empty()) dir = std::filesystem::current_path();
  return {dir, dir};
}

std::expected<fileset::FilesetExpression, fileset_parser::FilesetParseError> read_fileset(
    std::string_view text, const repo_path::RepoPathUiConverter& converter) {
  auto node = fileset_parser::parse_program(text);
  if (!node) return std::unexpected(std::move(node.error()));
  fileset::FilesetDiagnostics diagnostics;
  return fileset::resolve_expression(diagnostics, converter, *node);
}

int run_revset() {
  Output out;
  for_each_input_line([&](std::string_view line) {
    auto parsed = revset_parser::parse_program(line);
    if (parsed) {
      out.write("ok\n");
    } else {
      write_error(out, parsed.error());
    }
  });
  return 0;
}

int run_fileset() {
  Output out;
  const auto converter = driver_directory();
  for_each_input_line([&](std::string_view line) {
    auto resolved = read_fileset(line, converter);
    if (resolved) {
      out.write("ok\n");
    } else {
      write_error(out, resolved.error());
    }
  });
  return 0;
}

// The settings of the revision-set modes.
struct RevsetSession {
  repo_path::RepoPathUiConverter converter = driver_directory();
  revset::RevsetExtensions extensions = revset::RevsetExtensions::default_extensions();
  dsl_util::AliasesMap no_aliases;

  revset::RevsetParseSettings settings(bool workspace) const {
    std::optional<revset::RevsetWorkspaceScope> scope;
    if (workspace) scope = revset::RevsetWorkspaceScope{&converter, std::string(ref_name::kDefaultWorkspaceName)};
    return {&no_aliases, nullptr,
            revset::LoweringContext{"user@example.com", &no_aliases, &extensions, std::nullopt, std::move(scope),
                                    time_util::DatePatternContext{backend::Timestamp::now().timestamp, std::nullopt}}};
  }
};

// Parses and lowers one line; prints its warnings, or its error.
std::optional<revset::UserExpressionPtr> lower_line(Output& out, std::string_view line,
                                                    const revset::RevsetParseSettings& settings) {
  revset::RevsetDiagnostics diagnostics;
  auto lowered = revset::parse(diagnostics, line, settings);
  if (!lowered) {
    write_error(out, lowered.error());
    return std::nullopt;
  }
  for (const auto& warning : diagnostics) {
    out.write("warning: ");
    write_error(out, warning);
  }
  return std::move(*lowered);
}

int run_lower(bool workspace) {
  Output out;
  const RevsetSession session;
  const auto settings = session.settings(workspace);
  for_each_input_line([&](std::string_view line) {
    if (lower_line(out, line, settings)) out.write("ok\n");
  });
  return 0;
}

int run_resolve(const char* bookmarks_file) {
  op_store::View view;
  const testing::TestTempDir dir;
  auto repo = testing::ScratchRepo::init(dir.path());
  const backend::CommitId root = repo->store()->root_commit_id();
  view.head_ids = {root};
  view.wc_commit_ids[std::string(ref_name::kDefaultWorkspaceName)] = root;
  if (bookmarks_file) {
    std::ifstream in(bookmarks_file);
    if (!in) {
      std::fprintf(stderr, "vz-expr: cannot read %s\n", bookmarks_file);
      return 2;
    }
    for (std::string name; std::getline(in, name);) view.local_bookmarks[name] = op_store::RefTarget::normal(root);
  }
  repo = repo->with_view(std::move(view));
  Output out;
  const RevsetSession session;
  const auto settings = session.settings(true);
  const revset::SymbolResolver resolver(*repo, session.extensions.symbol_resolvers);
  const auto& heads = repo->view().store_view().head_ids;
  const std::vector<backend::CommitId> visible_heads(heads.begin(), heads.end());
  const revset::VisibilityResolutionContext context{{}, visible_heads, &root, false};
  for_each_input_line([&](std::string_view line) {
    const auto lowered = lower_line(out, line, settings);
    if (!lowered) return;
    auto resolved = revset::resolve_user_expression(**lowered, *repo, resolver);
    if (!resolved) {
      write_error(out, resolved.error());
      return;
    }
    (void)context.resolve(*revset::optimize(std::move(*resolved)));
    out.write("ok\n");
  });
  return 0;
}

int run_match(std::string_view text) {
  auto resolved = read_fileset(text, driver_directory());
  if (!resolved) {
    std::fprintf(stderr, "%s\n", resolved.error().message().c_str());
    return 2;
  }
  auto matcher = resolved->to_matcher();
  if (!matcher) {
    std::fprintf(stderr, "%s\n", matcher.error().message().c_str());
    return 2;
  }
  Output out;
  for_each_input_line([&](std::string_view line) {
    const auto path = repo_path::RepoPath::from_internal_string(line);
    if (path && (*matcher)->matches(*path)) {
      out.write(line);
      out.write("\n");
    }
  });
  return 0;
}

// A line may grow the heap by tens of megabytes (the trees of a union of
// many thousand names) and free all of it again at its end. By default
// glibc hands such a heap top back to the system, and blocks that large
// come from mmap, so the next line faults every page in afresh: half the
// time of a run of such lines. The driver keeps what it has grown instead,
// as it is about to need it again.
void keep_freed_memory() {
  constexpr int kKeep = 256 << 20;
  mallopt(M_MMAP_THRESHOLD, kKeep / 4);
  mallopt(M_TRIM_THRESHOLD, kKeep);
}

}  // namespace

int main(int argc, char** argv) {
  keep_freed_memory();
  const std::string_view mode = argc >= 2 ? argv[1] : "";
  if (argc == 2 && mode == "revset") return run_revset();
  if (argc == 2 && mode == "fileset") return run_fileset();
  if (argc == 3 && mode == "match") return run_match(argv[2]);
  if (mode == "lower" && (argc == 2 || (argc == 3 && std::string_view(argv[2]) == "--workspace"))) {
    return run_lower(argc == 3);
  }
  if (mode == "resolve" && (argc == 2 || (argc == 4 && std::string_view(argv[2]) == "--bookmarks"))) {
    return run_resolve(argc == 4 ? argv[3] : nullptr);
  }
  std::fputs(kUsage.data(), stderr);
  return 2;
}
