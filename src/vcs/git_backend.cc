#include "vcs/git_backend.h"

#include <fcntl.h>
#include <git2.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>

#include <fmt/format.h>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "common/text_split.h"
#include "common/white_space.h"
#include "vcs/commit_ancestry.h"
#include "vcs/commit_time.h"
#include "vcs/differing_paths.h"
#include "vcs/tree_patch_handle.h"
#include "vcs/whole_object_reads.h"

namespace ombrel_cli {
namespace {

// --- Ownership of libgit2 objects -----------------------------------------

template <class T, void (*Free)(T*)>
struct GitFree {
  void operator()(T* p) const {
    if (p != nullptr) Free(p);
  }
};
template <class T, void (*Free)(T*)>
using GitPtr = std::unique_ptr<T, GitFree<T, Free>>;

using ObjectPtr = GitPtr<git_object, git_object_free>;
using CommitPtr = GitPtr<git_commit, git_commit_free>;
using TreePtr = GitPtr<git_tree, git_tree_free>;
using TreeEntryPtr = GitPtr<git_tree_entry, git_tree_entry_free>;
using BlobPtr = GitPtr<git_blob, git_blob_free>;
using DiffPtr = GitPtr<git_diff, git_diff_free>;
using ReferencePtr = GitPtr<git_reference, git_reference_free>;
using RevwalkPtr = GitPtr<git_revwalk, git_revwalk_free>;
using StatusListPtr = GitPtr<git_status_list, git_status_list_free>;

// --- Library error texts ---------------------------------------------------

const char* error_class_name(int klass) {
  static constexpr const char* kNames[] = {
      "None",       "NoMemory", "Os",         "Invalid",  "Reference", "Zlib",     "Repository",
      "Config",     "Regex",    "Odb",        "Index",    "Object",    "Net",      "Tag",
      "Tree",       "Indexer",  "Ssl",        "Submodule", "Thread",   "Stash",    "Checkout",
      "FetchHead",  "Merge",    "Ssh",        "Filter",   "Revert",    "Callback", "CherryPick",
      "Describe",   "Rebase",   "Filesystem", "Patch",    "Worktree",  "Sha",      "Http",
      "Internal"};
  if (klass >= 0 && static_cast<size_t>(klass) < std::size(kNames)) return kNames[klass];
  return "Unknown";
}

const char* error_code_name(int code) {
  switch (code) {
    case GIT_OK: return "Ok";
    case GIT_ERROR: return "GenericError";
    case GIT_ENOTFOUND: return "NotFound";
    case GIT_EEXISTS: return "Exists";
    case GIT_EAMBIGUOUS: return "Ambiguous";
    case GIT_EBUFS: return "BufSize";
    case GIT_EUSER: return "User";
    case GIT_EBAREREPO: return "BareRepo";
    case GIT_EUNBORNBRANCH: return "UnbornBranch";
    case GIT_EUNMERGED: return "Unmerged";
    case GIT_ENONFASTFORWARD: return "NotFastForward";
    case GIT_EINVALIDSPEC: return "InvalidSpec";
    case GIT_ECONFLICT: return "Conflict";
    case GIT_ELOCKED: return "Locked";
    case GIT_EMODIFIED: return "Modified";
    case GIT_EAUTH: return "Auth";
    case GIT_ECERTIFICATE: return "Certificate";
    case GIT_EAPPLIED: return "Applied";
    case GIT_EPEEL: return "Peel";
    case GIT_EEOF: return "Eof";
    case GIT_EINVALID: return "Invalid";
    case GIT_EUNCOMMITTED: return "Uncommitted";
    case GIT_EDIRECTORY: return "Directory";
    case GIT_EMERGECONFLICT: return "MergeConflict";
    case GIT_PASSTHROUGH: return "PassThrough";
    case GIT_ITEROVER: return "IterOver";
    case GIT_RETRY: return "Retry";
    case GIT_EMISMATCH: return "HashsumMismatch";
    case GIT_EINDEXDIRTY: return "IndexDirty";
    case GIT_EAPPLYFAIL: return "ApplyFail";
    case GIT_EOWNER: return "Owner";
    default: return "Unknown";
  }
}

// The library's last error for a call that returned `code`: its message,
// then "; class={} ({})" unless the class is none and "; code={} ({})"
// unless the code is the generic error.
std::string library_error(int code) {
  const git_error* e = git_error_last();
  std::string text = (e != nullptr && e->message != nullptr) ? e->message : "unknown error";
  const int klass = e != nullptr ? e->klass : GIT_ERROR_NONE;
  if (klass != GIT_ERROR_NONE) text += fmt::format("; class={} ({})", error_class_name(klass), klass);
  if (code != GIT_ERROR) text += fmt::format("; code={} ({})", error_code_name(code), code);
  return text;
}

// The system's reason when a failed call of the library failed for want of
// a descriptor: the library looks past a pack or an index it cannot open
// and then answers that the object is not found or that the index no
// longer exists, so the process's own descriptor table is asked. EMFILE or
// ENFILE for one more descriptor is the cause; nothing otherwise.
std::optional<std::string> descriptors_exhausted() {
  const UniqueFd probe(::open("/", O_PATH | O_CLOEXEC));
  if (probe.open() || (errno != EMFILE && errno != ENFILE)) return std::nullopt;
  return system_error_text(errno);
}

// The error of `step`, whose call of the library failed with `code`: the
// system's reason when descriptors ran out, else the library's own error
// (which carries the system's text for its operating-system class).
VcsError other(std::string_view step, int code) {
  if (auto cause = descriptors_exhausted()) return VcsError::io(IoError::custom(fmt::format("{}: {}", step, *cause)));
  return VcsError::other(fmt::format("{}: {}", step, library_error(code)));
}

// `Error { code: C, klass: K, message: "M" }`, the message quoted with its
// quotes, backslashes and control characters escaped.
std::string debug_library_error(int code) {
  const git_error* e = git_error_last();
  const std::string_view message = (e != nullptr && e->message != nullptr) ? e->message : "";
  std::string quoted;
  for (char c : message) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          quoted += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        } else {
          quoted += c;
        }
    }
  }
  return fmt::format("Error {{ code: {}, klass: {}, message: \"{}\" }}", code,
                     e != nullptr ? e->klass : GIT_ERROR_NONE, quoted);
}

// --- Small helpers ------------------------------------------------------------

std::string oid_text(const git_oid* oid) {
  char buf[GIT_OID_HEXSZ + 1];
  git_oid_tostr(buf, sizeof buf, oid);
  return std::string(buf);
}

bool is_utf8(std::string_view s) { return !check_utf8(s).has_value(); }

// libgit2 takes C strings: a text holding a NUL byte would be cut short and
// name something else, so such texts never reach it.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

std::optional<VcsError> leading_dash(std::string_view trimmed) {
  if (!trimmed.empty() && trimmed.front() == '-') {
    return VcsError::invalid_ref(fmt::format("references cannot start with '-': {}", trimmed));
  }
  return std::nullopt;
}

git_diff_options patch_diff_options() {
  git_diff_options opts;
  git_diff_options_init(&opts, GIT_DIFF_OPTIONS_VERSION);
  opts.flags |= GIT_DIFF_SHOW_BINARY;
  opts.context_lines = 3;
  return opts;
}

// How much patch text is gathered before it is handed to the sink: lines
// come one at a time, and a call per line would cost more than the line.
constexpr size_t kPatchPiece = 64 * 1024;

// Printing state of one patch: the answer for the delta seen last, so that
// the exclusion test runs once per file rather than once per line, and the
// text not yet handed to the sink.
struct PatchPrinter {
  explicit PatchPrinter(const PatchSink& to) : sink(to) { pending.reserve(kPatchPiece + 256); }

  const PatchSink& sink;
  std::string pending;
  const git_diff_delta* last_delta = nullptr;
  bool last_excluded = false;
  bool refused = false;

  // Hands the pending text on; false once the sink has refused a piece.
  bool flush() {
    if (!refused && !pending.empty()) refused = !sink(pending);
    pending.clear();
    return !refused;
  }
};

bool delta_excluded(const git_diff_delta* delta) {
  for (const char* p : {delta->new_file.path, delta->old_file.path}) {
    if (p != nullptr && is_utf8(p) && is_patch_excluded_path(p)) return true;
  }
  return false;
}

int print_patch_line(const git_diff_delta* delta, const git_diff_hunk*, const git_diff_line* line,
                     void* payload) {
  auto* printer = static_cast<PatchPrinter*>(payload);
  if (delta != nullptr) {
    if (delta != printer->last_delta) {
      printer->last_delta = delta;
      printer->last_excluded = delta_excluded(delta);
    }
    if (printer->last_excluded) return 0;
  }
  std::string& text = printer->pending;
  switch (line->origin) {
    case GIT_DIFF_LINE_ADDITION: text += '+'; break;
    case GIT_DIFF_LINE_DELETION: text += '-'; break;
    case GIT_DIFF_LINE_FILE_HDR:
    case GIT_DIFF_LINE_HUNK_HDR:
    case GIT_DIFF_LINE_BINARY:
    case GIT_DIFF_LINE_CONTEXT_EOFNL:
    case GIT_DIFF_LINE_ADD_EOFNL:
    case GIT_DIFF_LINE_DEL_EOFNL: break;
    default: text += ' '; break;
  }
  // A line that is not UTF-8 keeps its place, mark and line end: dropping
  // it ran its mark into the next line and the patch no longer applied.
  append_utf8_lossy(text, std::string_view(line->content, line->content_len));
  if (text.size() >= kPatchPiece && !printer->flush()) return GIT_EUSER;
  return 0;
}

// Hands the patch text of `diff`, made in `repo`, to `sink` in pieces of
// about kPatchPiece.
std::expected<void, VcsError> write_patch(git_repository* repo, git_diff* diff, const PatchSink& sink) {
  const WholeObjectReads whole_reads(repo);
  PatchPrinter printer(sink);
  const int rc = git_diff_print(diff, GIT_DIFF_FORMAT_PATCH, print_patch_line, &printer);
  if (rc < 0 && !printer.refused) return std::unexpected(other("failed to format diff", rc));
  if (!printer.flush()) return std::unexpected(VcsError::other(std::string(kPatchOutputRefused)));
  return {};
}

// The whole text `write` hands the sink it is given.
template <class Write>
std::expected<std::string, VcsError> patch_text(const Write& write) {
  std::string text;
  auto written = write([&text](std::string_view piece) {
    text.append(piece);
    return true;
  });
  if (!written) return std::unexpected(std::move(written.error()));
  return text;
}

std::expected<std::string, VcsError> render_patch(git_repository* repo, git_diff* diff) {
  return patch_text([&](const PatchSink& sink) { return write_patch(repo, diff, sink); });
}

std::vector<std::string> changed_paths(git_diff* diff) {
  std::vector<std::string> paths;
  const size_t n = git_diff_num_deltas(diff);
  paths.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff, i);
    // A path that is not UTF-8 keeps its bytes: leaving it out hid the
    // file's change.
    const char* p = delta->new_file.path;
    if (p != nullptr) paths.emplace_back(p);
  }
  return paths;
}

// The commit's summary, empty when it has none; an error text when it is not
// UTF-8.
std::expected<std::string, VcsError> commit_summary(git_commit* commit) {
  const char* summary = git_commit_summary(commit);
  if (summary == nullptr) return std::string();
  if (auto bad = check_utf8(summary)) {
    return std::unexpected(VcsError::other("failed to read commit summary: " + bad->message()));
  }
  return std::string(summary);
}

}  // namespace

// --- Process-wide set-up -------------------------------------------------------

void ensure_libgit2_initialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    git_libgit2_init();
    // Added to the extensions libgit2 knows by itself; config keys reach
    // libgit2 lower-cased.
    const char* extensions[] = {"worktreeconfig", "partialclone"};
    git_libgit2_opts(GIT_OPT_SET_EXTENSIONS, extensions, std::size(extensions));
    // Objects are only read here. Re-hashing every object on read is what
    // git itself skips too; zlib still checks each object's checksum.
    git_libgit2_opts(GIT_OPT_ENABLE_STRICT_HASH_VERIFICATION, 0);
    // A patch between two trees reads the folders on the way to a change
    // twice: to find where the trees differ (differing_paths.h), then for
    // the diff. Kept from the first read up to this size rather than 4 KiB
    // (some hundred entries), a folder is read once; the cache's own limit
    // on all it keeps stays.
    git_libgit2_opts(GIT_OPT_SET_CACHE_OBJECT_LIMIT, GIT_OBJECT_TREE, static_cast<size_t>(1) << 20);
  });
}

bool is_patch_excluded_path(std::string_view path) {
  static constexpr std::string_view kLockFiles[] = {"yarn.lock", "Cargo.lock", "pnpm-lock.yaml",
                                                    "package-lock.json"};
  if (path.find("node_modules/") != std::string_view::npos) return true;
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::find(std::begin(kLockFiles), std::end(kLockFiles), last) != std::end(kLockFiles);
}

// --- Opening ---------------------------------------------------------------------

std::expected<std::unique_ptr<GitBackend>, VcsError> GitBackend::open(
    const std::filesystem::path& start) {
  ensure_libgit2_initialized();
  git_buf found = GIT_BUF_INIT;
  int rc = git_repository_discover(&found, start.c_str(), 1, nullptr);
  git_repository* repo = nullptr;
  if (rc == 0) rc = git_repository_open(&repo, found.ptr);
  git_buf_dispose(&found);
  if (rc < 0) {
    fmt::print(stdout, "Error on repository discovery: {}\n", debug_library_error(rc));
    std::fflush(stdout);
    return std::unexpected(VcsError::not_a_repository());
  }
  return std::unique_ptr<GitBackend>(new GitBackend(repo));
}

GitBackend::GitBackend(git_repository* repo) : repo_(repo), ancestry_(std::make_unique<CommitAncestry>(repo)) {}

GitBackend::~GitBackend() {
  ancestry_.reset();
  git_repository_free(repo_);
}

std::optional<std::filesystem::path> GitBackend::working_tree_root() const {
  const char* workdir = git_repository_workdir(repo_);
  if (workdir == nullptr) return std::nullopt;
  return std::filesystem::path(workdir);
}

// --- Reference resolution ----------------------------------------------------------

namespace {

// What resolving a reference needs: the repository, and the ancestry of
// its commits.
struct References {
  git_repository* repo;
  const CommitAncestry& ancestry;
};

// One step of a revision's suffix: "~n", n first parents (ancestry), or
// "^n", parent n (0 the commit itself); a missing n is 1.
struct Step {
  bool first_parents = false;
  size_t n = 1;
};

// A revision text split into the revision it starts from and the run of
// steps that ends it ("main~3^2~1": "main", then ~3, ^2, ~1). Texts in
// which a "~" or "^" may belong to something else (a path after ":", a
// message search ":/text") have no steps; one whose start is no revision
// ("HEAD^{/a~2") fails to resolve and is then read whole by the library.
// Names cannot hold either character, so the run starts at the first one
// of the digits and marks that end the text.
struct Suffixed {
  std::string_view base;
  std::vector<Step> steps;
};

std::optional<Suffixed> suffixed_of(std::string_view text) {
  if (text.find(':') != std::string_view::npos) return std::nullopt;
  const auto is_step_char = [](char c) { return c == '~' || c == '^' || (c >= '0' && c <= '9'); };
  size_t start = text.size();
  while (start > 0 && is_step_char(text[start - 1])) --start;
  start = text.find_first_of("~^", start);
  if (start == std::string_view::npos || start == 0) return std::nullopt;
  Suffixed suffixed{text.substr(0, start), {}};
  for (size_t at = start; at < text.size();) {
    Step step{text[at] == '~'};
    const size_t digits = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at > digits) {
      const auto [stop, error] = std::from_chars(text.data() + digits, text.data() + at, step.n);
      if (error != std::errc()) return std::nullopt;
    }
    suffixed.steps.push_back(step);
  }
  return suffixed;
}

// The commit the steps lead to from `start`; none when one of them names
// no commit.
std::optional<git_oid> follow_steps(const CommitAncestry& ancestry, git_oid start, const std::vector<Step>& steps) {
  std::optional<git_oid> at = start;
  for (const Step& step : steps) {
    at = step.first_parents ? ancestry.ancestor(*at, step.n) : ancestry.parent(*at, step.n);
    if (!at) return std::nullopt;
  }
  return at;
}

// Parses `text` as one revision and peels it to a commit; InvalidRef
// carrying `text` on any failure (the library's message is dropped), unless
// the system failed the library on the way: then an Io error with the
// system's text, for the reference may well name a commit.
std::expected<CommitPtr, VcsError> lookup_commit(const References& refs, std::string_view text) {
  // Errors are cleared before each attempt, so that an error of the
  // operating-system class is one of this attempt, not one the library set
  // and then looked past (a loose reference that is packed).
  const auto invalid = [&]() -> std::unexpected<VcsError> {
    const git_error* e = git_error_last();
    std::optional<std::string> cause;
    if (e != nullptr && e->klass == GIT_ERROR_OS && e->message != nullptr) cause = e->message;
    if (!cause) cause = descriptors_exhausted();
    if (cause) return std::unexpected(VcsError::io(IoError::custom(fmt::format("cannot resolve {}: {}", text, *cause))));
    return std::unexpected(VcsError::invalid_ref(std::string(text)));
  };
  if (has_nul(text)) return std::unexpected(VcsError::invalid_ref(std::string(text)));
  if (const auto suffixed = suffixed_of(text)) {
    if (auto base = lookup_commit(refs, suffixed->base)) {
      git_error_clear();
      const auto oid = follow_steps(refs.ancestry, *git_commit_id(base->get()), suffixed->steps);
      git_commit* commit = nullptr;
      if (!oid || git_commit_lookup(&commit, refs.repo, &*oid) < 0) return invalid();
      return CommitPtr(commit);
    }
  }
  git_error_clear();
  git_object* raw = nullptr;
  if (git_revparse_single(&raw, refs.repo, std::string(text).c_str()) < 0) return invalid();
  ObjectPtr object(raw);
  git_object* peeled = nullptr;
  if (git_object_peel(&peeled, object.get(), GIT_OBJECT_COMMIT) < 0) return invalid();
  return CommitPtr(reinterpret_cast<git_commit*>(peeled));
}

// Resolution of one reference by its trimmed text.
std::expected<CommitPtr, VcsError> resolve_trimmed(const References& refs, std::string_view reference) {
  const std::string_view trimmed = common::trim(reference);
  if (auto e = leading_dash(trimmed)) return std::unexpected(*e);
  return lookup_commit(refs, trimmed);
}

std::optional<VcsError> leading_dash_either(std::string_view a, std::string_view b) {
  if (auto e = leading_dash(common::trim(a))) return e;
  return leading_dash(common::trim(b));
}

std::expected<TreePtr, VcsError> commit_tree(git_commit* commit, std::string_view step) {
  git_tree* tree = nullptr;
  const int rc = git_commit_tree(&tree, commit);
  if (rc < 0) return std::unexpected(other(step, rc));
  return TreePtr(tree);
}

// The first parent's tree, or none when there is no readable first parent.
TreePtr first_parent_tree(git_commit* commit) {
  if (git_commit_parentcount(commit) == 0) return nullptr;
  git_commit* parent = nullptr;
  if (git_commit_parent(&parent, commit, 0) < 0) return nullptr;
  CommitPtr owned(parent);
  git_tree* tree = nullptr;
  if (git_commit_tree(&tree, parent) < 0) return nullptr;
  return TreePtr(tree);
}

std::expected<DiffPtr, VcsError> tree_diff(git_repository* repo, git_tree* from, git_tree* to,
                                           const git_diff_options* opts, std::string_view step) {
  git_diff* diff = nullptr;
  const int rc = git_diff_tree_to_tree(&diff, repo, from, to, opts);
  if (rc < 0) return std::unexpected(other(step, rc));
  return DiffPtr(diff);
}

// Paths a commit changes against its first parent.
std::expected<std::vector<std::string>, VcsError> commit_changed_paths(git_repository* repo,
                                                                       git_commit* commit) {
  auto tree = commit_tree(commit, "failed to get commit tree");
  if (!tree) return std::unexpected(tree.error());
  TreePtr parent = first_parent_tree(commit);
  auto diff = tree_diff(repo, parent.get(), tree->get(), nullptr, "failed to create diff");
  if (!diff) return std::unexpected(diff.error());
  return changed_paths(diff->get());
}

// Paths that differ between the trees of two already-resolved commits.
std::expected<std::vector<std::string>, VcsError> paths_between(git_repository* repo,
                                                                git_tree* from_tree,
                                                                git_commit* to) {
  auto to_tree = commit_tree(to, "failed to get to tree");
  if (!to_tree) return std::unexpected(to_tree.error());
  auto diff = tree_diff(repo, from_tree, to_tree->get(), nullptr, "failed to create diff");
  if (!diff) return std::unexpected(diff.error());
  return changed_paths(diff->get());
}

// The two trees of a patch, and the step a failure to diff them is
// reported as; `from` is null for a root commit (the empty tree).
struct TreePatch {
  TreePtr from;
  TreePtr to;
  std::string_view step;
};

// The trees of a commit's patch against its first parent.
std::expected<TreePatch, VcsError> commit_patch_trees(git_commit* commit) {
  auto tree = commit_tree(commit, "failed to get commit tree");
  if (!tree) return std::unexpected(tree.error());
  return TreePatch{first_parent_tree(commit), std::move(*tree), "failed to create diff"};
}

// The trees of the patch from `from`'s tree, or from the merge base's with
// `to` when `merge_base` is set, to `to`'s. The references are resolved
// untrimmed, after both were tested for a leading dash.
std::expected<TreePatch, VcsError> range_patch_trees(const References& refs, std::string_view from,
                                                     std::string_view to, bool merge_base) {
  git_repository* repo = refs.repo;
  if (auto e = leading_dash_either(from, to)) return std::unexpected(*e);
  auto from_commit = lookup_commit(refs, from);
  if (!from_commit) return std::unexpected(from_commit.error());
  auto to_commit = lookup_commit(refs, to);
  if (!to_commit) return std::unexpected(to_commit.error());

  TreePtr old_tree;
  if (merge_base) {
    git_oid base;
    int rc = git_merge_base(&base, repo, git_commit_id(from_commit->get()),
                            git_commit_id(to_commit->get()));
    if (rc < 0) return std::unexpected(other("failed to find merge base commit", rc));
    git_commit* base_commit = nullptr;
    rc = git_commit_lookup(&base_commit, repo, &base);
    if (rc < 0) return std::unexpected(other("failed to find merge base commit", rc));
    CommitPtr owned(base_commit);
    auto tree = commit_tree(base_commit, "failed to get merge base tree");
    if (!tree) return std::unexpected(tree.error());
    old_tree = std::move(*tree);
  } else {
    auto tree = commit_tree(from_commit->get(), "failed to get from tree");
    if (!tree) return std::unexpected(tree.error());
    old_tree = std::move(*tree);
  }
  auto new_tree = commit_tree(to_commit->get(), "failed to get to tree");
  if (!new_tree) return std::unexpected(new_tree.error());
  return TreePatch{std::move(old_tree), std::move(*new_tree), "failed to create range diff"};
}

// The trees of `patch` looked up in `handle` and diffed there, with `opts`
// restricted to the paths where they differ (differing_paths.h); null on
// any failure, and for trees that hold the same (`same` is then set).
DiffPtr tree_diff_in(git_repository* handle, const TreePatch& patch, const git_diff_options& opts,
                     bool& same) {
  git_tree* from = nullptr;
  git_tree* to = nullptr;
  if ((patch.from && git_tree_lookup(&from, handle, git_tree_id(patch.from.get())) < 0) ||
      git_tree_lookup(&to, handle, git_tree_id(patch.to.get())) < 0) {
    git_tree_free(from);
    return nullptr;
  }
  const TreePtr owned_from(from);
  const TreePtr owned_to(to);
  const std::optional<std::vector<std::string>> paths = differing_paths(handle, from, to);
  same = paths && paths->empty();
  if (same) return nullptr;
  const LiteralPathspec restricted(opts, paths);
  git_diff* diff = nullptr;
  if (git_diff_tree_to_tree(&diff, handle, from, to, restricted.options()) < 0) return nullptr;
  return DiffPtr(diff);
}

// Hands the patch between the trees of `patch` to `sink`: made with a
// handle on the repository's git folder, given the working tree only where
// something there could change the patch (tree_patch_handle.h); with
// `repo` itself where no such handle can be had.
std::expected<void, VcsError> write_tree_patch(git_repository* repo, const TreePatch& patch,
                                               const PatchSink& sink) {
  // Trees of one id have no patch, whatever else is the matter.
  if (patch.from && git_oid_equal(git_tree_id(patch.from.get()), git_tree_id(patch.to.get()))) return {};
  const git_diff_options opts = patch_diff_options();
  if (const RepositoryHandle handle = open_tree_patch_handle(repo)) {
    bool same = false;
    if (DiffPtr diff = tree_diff_in(handle.get(), patch, opts, same)) {
      if (!working_tree_attributes_may_apply(repo, diff.get()) || lend_working_tree(handle.get(), repo)) {
        return write_patch(handle.get(), diff.get(), sink);
      }
    } else if (same) {
      return {};
    }
  }
  auto diff = tree_diff(repo, patch.from.get(), patch.to.get(), &opts, patch.step);
  if (!diff) return std::unexpected(diff.error());
  return write_patch(repo, diff->get(), sink);
}

std::expected<std::string, VcsError> render_tree_patch(git_repository* repo, const TreePatch& patch) {
  return patch_text([&](const PatchSink& sink) { return write_tree_patch(repo, patch, sink); });
}

std::expected<RevwalkPtr, VcsError> new_revwalk(git_repository* repo) {
  git_revwalk* walk = nullptr;
  const int rc = git_revwalk_new(&walk, repo);
  if (rc < 0) return std::unexpected(other("failed to create revwalk", rc));
  return RevwalkPtr(walk);
}

// Calls visit(full id, commit, summary) for every commit the walker yields,
// in its order; the first failure ends the walk and is returned.
template <class Visit>
std::optional<VcsError> for_each_walked_commit(git_repository* repo, git_revwalk* walk,
                                               Visit visit) {
  git_oid oid;
  int rc;
  while ((rc = git_revwalk_next(&oid, walk)) == 0) {
    git_commit* raw = nullptr;
    const int lookup = git_commit_lookup(&raw, repo, &oid);
    if (lookup < 0) return other("failed to find commit", lookup);
    CommitPtr commit(raw);
    auto summary = commit_summary(commit.get());
    if (!summary) return summary.error();
    visit(oid_text(&oid), commit.get(), std::move(*summary));
  }
  if (rc != GIT_ITEROVER) return other("revwalk error", rc);
  return std::nullopt;
}

}  // namespace

// --- The operations --------------------------------------------------------------

std::expected<CommitInfo, VcsError> GitBackend::get_commit(std::string_view reference) const {
  auto commit = resolve_trimmed({repo_, *ancestry_}, reference);
  if (!commit) return std::unexpected(commit.error());
  git_commit* c = commit->get();

  CommitInfo info;
  info.id = oid_text(git_commit_id(c));
  const git_signature* author = git_commit_author(c);
  const auto text_or_empty = [](const char* s) {
    return (s != nullptr && is_utf8(s)) ? std::string(s) : std::string();
  };
  info.author = fmt::format("{} <{}>", text_or_empty(author ? author->name : nullptr),
                            text_or_empty(author ? author->email : nullptr));
  info.date = commit_date_text(git_commit_time(c), git_commit_time_offset(c));
  info.message = text_or_empty(git_commit_message(c));
  while (!info.message.empty() && info.message.back() == '\n') info.message.pop_back();

  auto trees = commit_patch_trees(c);
  if (!trees) return std::unexpected(trees.error());
  auto patch = render_tree_patch(repo_, *trees);
  if (!patch) return std::unexpected(patch.error());
  info.diff = std::move(*patch);
  return info;
}

std::expected<std::string, VcsError> GitBackend::get_working_tree_diff(bool staged) const {
  TreePtr head_tree;
  {
    git_object* raw = nullptr;
    if (git_revparse_single(&raw, repo_, "HEAD^{tree}") == 0) {
      head_tree.reset(reinterpret_cast<git_tree*>(raw));
    }
  }
  const git_diff_options opts = patch_diff_options();
  git_diff* diff = nullptr;
  if (staged) {
    const int rc = git_diff_tree_to_index(&diff, repo_, head_tree.get(), nullptr, &opts);
    if (rc < 0) return std::unexpected(other("failed to create staged diff", rc));
  } else {
    const int rc = git_diff_tree_to_workdir_with_index(&diff, repo_, head_tree.get(), &opts);
    if (rc < 0) return std::unexpected(other("failed to create working tree diff", rc));
  }
  DiffPtr owned(diff);
  return render_patch(repo_, owned.get());
}

std::expected<void, VcsError> GitBackend::write_commit_diff(std::string_view reference,
                                                           const PatchSink& sink) const {
  auto commit = resolve_trimmed({repo_, *ancestry_}, reference);
  if (!commit) return std::unexpected(commit.error());
  auto trees = commit_patch_trees(commit->get());
  if (!trees) return std::unexpected(trees.error());
  return write_tree_patch(repo_, *trees, sink);
}

std::expected<std::string, VcsError> GitBackend::get_range_diff(std::string_view from,
                                                                std::string_view to,
                                                                bool merge_base) const {
  auto trees = range_patch_trees({repo_, *ancestry_}, from, to, merge_base);
  if (!trees) return std::unexpected(trees.error());
  return render_tree_patch(repo_, *trees);
}

std::expected<void, VcsError> GitBackend::write_range_diff(std::string_view from, std::string_view to,
                                                          bool merge_base, const PatchSink& sink) const {
  auto trees = range_patch_trees({repo_, *ancestry_}, from, to, merge_base);
  if (!trees) return std::unexpected(trees.error());
  return write_tree_patch(repo_, *trees, sink);
}

std::expected<std::vector<std::string>, VcsError> GitBackend::get_changed_files(
    std::string_view reference) const {
  const std::string_view trimmed = common::trim(reference);
  if (trimmed.find("..") != std::string_view::npos) {
    const std::string_view sep = trimmed.find("...") != std::string_view::npos ? "..." : "..";
    const std::vector<std::string_view> parts = common::split_all(trimmed, sep);
    if (parts.size() == 2) {
      if (auto e = leading_dash_either(parts[0], parts[1])) return std::unexpected(*e);
      auto from = lookup_commit({repo_, *ancestry_}, parts[0]);
      if (!from) return std::unexpected(from.error());
      auto from_tree = commit_tree(from->get(), "failed to get from tree");
      if (!from_tree) return std::unexpected(from_tree.error());
      auto to = lookup_commit({repo_, *ancestry_}, parts[1]);
      if (!to) return std::unexpected(to.error());
      return paths_between(repo_, from_tree->get(), to->get());
    }
  }
  auto commit = resolve_trimmed({repo_, *ancestry_}, trimmed);
  if (!commit) return std::unexpected(commit.error());
  return commit_changed_paths(repo_, commit->get());
}

std::expected<std::string, VcsError> GitBackend::get_file_bytes_at_ref(
    std::string_view reference, std::string_view path) const {
  const auto not_found = [&] { return std::unexpected(VcsError::file_not_found(std::string(path))); };
  // No file is in the empty tree (the old side of a root commit) nor at an
  // unborn branch's HEAD; neither names a commit.
  const std::string_view trimmed = common::trim(reference);
  if (trimmed == kEmptyTreeId || (trimmed == "HEAD" && git_repository_head_unborn(repo_) == 1)) {
    return not_found();
  }
  auto commit = resolve_trimmed({repo_, *ancestry_}, reference);
  if (!commit) return std::unexpected(commit.error());
  auto tree = commit_tree(commit->get(), "failed to get tree");
  if (!tree) return std::unexpected(tree.error());

  const std::string_view first = path.substr(0, path.find('/'));
  if (path.empty() || has_nul(path) || first.empty() || first == "." || first == "..") {
    return not_found();
  }
  git_tree_entry* raw_entry = nullptr;
  if (const int rc = git_tree_entry_bypath(&raw_entry, tree->get(), std::string(path).c_str()); rc < 0) {
    // A tree on the way that cannot be read is the store's failure, not a
    // missing path, though both come back as "not found".
    const git_error* e = git_error_last();
    if (rc == GIT_ENOTFOUND && (e == nullptr || e->klass != GIT_ERROR_ODB)) return not_found();
    return std::unexpected(other("failed to read tree", rc));
  }
  TreeEntryPtr entry(raw_entry);
  if (git_tree_entry_type(entry.get()) != GIT_OBJECT_BLOB) return not_found();
  git_blob* raw_blob = nullptr;
  if (const int rc = git_blob_lookup(&raw_blob, repo_, git_tree_entry_id(entry.get())); rc < 0) {
    return std::unexpected(other("failed to read file", rc));
  }
  BlobPtr blob(raw_blob);
  return std::string(static_cast<const char*>(git_blob_rawcontent(blob.get())),
                     static_cast<size_t>(git_blob_rawsize(blob.get())));
}

std::expected<std::optional<std::string>, VcsError> GitBackend::get_current_branch() const {
  git_reference* raw = nullptr;
  const int rc = git_repository_head(&raw, repo_);
  if (rc < 0) return std::unexpected(other("failed to get HEAD", rc));
  ReferencePtr head(raw);
  if (git_reference_is_branch(head.get()) == 0) return std::optional<std::string>();
  const char* name = git_reference_shorthand(head.get());
  if (auto bad = check_utf8(name)) {
    return std::unexpected(VcsError::other("failed to read branch name: " + bad->message()));
  }
  return std::optional<std::string>(name);
}

std::expected<std::vector<CommitListEntry>, VcsError> GitBackend::get_commit_log_entries() const {
  auto walk = new_revwalk(repo_);
  if (!walk) return std::unexpected(walk.error());
  const int rc = git_revwalk_push_head(walk->get());
  // A repository without commits yet has an empty log (the walk reports
  // the missing branch as a plain failure).
  if (rc < 0) {
    VcsError error = other("failed to push head", rc);
    if (git_repository_head_unborn(repo_) == 1) return std::vector<CommitListEntry>();
    return std::unexpected(std::move(error));
  }

  const std::int64_t now = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
  std::vector<CommitListEntry> entries;
  auto failed = for_each_walked_commit(
      repo_, walk->get(), [&](std::string id, git_commit* commit, const std::string& summary) {
        const std::int64_t age = now - static_cast<std::int64_t>(git_commit_time(commit));
        std::string label = fmt::format("{} {} {}", id.substr(0, 7), summary, when_text(age));
        entries.push_back({std::move(id), std::move(label)});
      });
  if (failed) return std::unexpected(*failed);
  return entries;
}

std::expected<std::string, VcsError> GitBackend::resolve_ref(std::string_view reference) const {
  auto commit = resolve_trimmed({repo_, *ancestry_}, reference);
  if (!commit) return std::unexpected(commit.error());
  return oid_text(git_commit_id(commit->get()));
}

std::expected<std::vector<std::string>, VcsError> GitBackend::get_working_tree_changed_files()
    const {
  git_status_options opts;
  git_status_options_init(&opts, GIT_STATUS_OPTIONS_VERSION);
  opts.show = GIT_STATUS_SHOW_INDEX_AND_WORKDIR;
  opts.flags = GIT_STATUS_OPT_INCLUDE_UNTRACKED | GIT_STATUS_OPT_RECURSE_UNTRACKED_DIRS |
               GIT_STATUS_OPT_EXCLUDE_SUBMODULES;
  git_status_list* raw = nullptr;
  const int rc = git_status_list_new(&raw, repo_, &opts);
  if (rc < 0) return std::unexpected(other("failed to get status", rc));
  StatusListPtr list(raw);

  std::set<std::string> paths;
  const size_t n = git_status_list_entrycount(list.get());
  for (size_t i = 0; i < n; ++i) {
    const git_status_entry* entry = git_status_byindex(list.get(), i);
    const git_diff_delta* delta =
        entry->head_to_index != nullptr ? entry->head_to_index : entry->index_to_workdir;
    if (delta == nullptr) continue;
    const char* p = delta->old_file.path;
    if (p != nullptr) paths.emplace(p);
  }
  return std::vector<std::string>(paths.begin(), paths.end());
}

std::expected<std::string, VcsError> GitBackend::get_merge_base(std::string_view a,
                                                                std::string_view b) const {
  if (auto e = leading_dash_either(a, b)) return std::unexpected(*e);
  auto first = resolve_trimmed({repo_, *ancestry_}, a);
  if (!first) return std::unexpected(first.error());
  auto second = resolve_trimmed({repo_, *ancestry_}, b);
  if (!second) return std::unexpected(second.error());
  git_oid base;
  const int rc =
      git_merge_base(&base, repo_, git_commit_id(first->get()), git_commit_id(second->get()));
  if (rc < 0) return std::unexpected(other("failed to find merge base", rc));
  return oid_text(&base);
}

std::expected<std::vector<std::string>, VcsError> GitBackend::get_range_changed_files(
    std::string_view from, std::string_view to) const {
  if (auto e = leading_dash_either(from, to)) return std::unexpected(*e);
  auto from_commit = resolve_trimmed({repo_, *ancestry_}, from);
  if (!from_commit) return std::unexpected(from_commit.error());
  auto from_tree = commit_tree(from_commit->get(), "failed to get from tree");
  if (!from_tree) return std::unexpected(from_tree.error());
  auto to_commit = resolve_trimmed({repo_, *ancestry_}, to);
  if (!to_commit) return std::unexpected(to_commit.error());
  return paths_between(repo_, from_tree->get(), to_commit->get());
}

std::expected<std::string, VcsError> GitBackend::get_parent_ref_or_empty(
    std::string_view reference) const {
  auto commit = resolve_trimmed({repo_, *ancestry_}, reference);
  if (!commit) return std::unexpected(commit.error());
  if (git_commit_parentcount(commit->get()) > 0) return fmt::format("{}^", common::trim(reference));
  return std::string(kEmptyTreeId);
}

std::expected<std::vector<StackedCommitInfo>, VcsError> GitBackend::get_commits_in_range(
    std::string_view base, std::string_view head) const {
  if (auto e = leading_dash_either(base, head)) return std::unexpected(*e);
  auto base_commit = resolve_trimmed({repo_, *ancestry_}, base);
  if (!base_commit) return std::unexpected(base_commit.error());
  auto head_commit = resolve_trimmed({repo_, *ancestry_}, head);
  if (!head_commit) return std::unexpected(head_commit.error());

  auto walk = new_revwalk(repo_);
  if (!walk) return std::unexpected(walk.error());
  int rc = git_revwalk_push(walk->get(), git_commit_id(head_commit->get()));
  if (rc < 0) return std::unexpected(other("failed to push to revwalk", rc));
  rc = git_revwalk_hide(walk->get(), git_commit_id(base_commit->get()));
  if (rc < 0) return std::unexpected(other("failed to hide from revwalk", rc));

  std::vector<StackedCommitInfo> commits;
  auto failed = for_each_walked_commit(
      repo_, walk->get(), [&](std::string id, git_commit* commit, std::string summary) {
        // Commits that change nothing have nothing to review.
        auto paths = commit_changed_paths(repo_, commit);
        if (!paths || paths->empty()) return;
        std::string short_id = id.substr(0, 7);
        commits.push_back({std::move(id), std::move(short_id), std::move(summary), std::nullopt});
      });
  if (failed) return std::unexpected(*failed);
  std::reverse(commits.begin(), commits.end());
  return commits;
}

}  // namespace ombrel_cli
