/*
 * Implements a GitRepo for SHA-256 repositories by running the git program. Object reads and most
 * existence checks go through one long-lived cat-file --batch-command process held in
 * BatchProcess. That process is started on first use and dropped after any failed exchange, so the
 * next call starts a fresh one. References, rename detection and reference updates each run a
 * separate git through run(), which puts --git-dir and the config overrides before the subcommand.
 * Hashing and writing objects happen in this process as loose object files, and read_shallow_ids
 * parses the shallow file on its own.
 */
#include "git/program_repo.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "git/loose_objects.h"
#include "util/child_process.h"
#include "util/last_error.h"
#include "vz_lib/file_util.h"
#include "util/hex_util.h"

namespace vz_lib::git_backend {
namespace {

// ec defaults to last_error(), taken at the moment of the call; each caller here makes that call
// right after the failing system call.
RepoError io_failure(std::string_view what, std::error_code ec = last_error()) {
  return RepoError{fmt::format("git cat-file: {}: {}", what, ec.message())};
}

// "git cat-file --batch-command" kept running: one command written, its
// whole answer read, before the next. Its input is a socket written with
// MSG_NOSIGNAL, so a program that went away gives an error, not a signal.
class BatchProcess {
 public:
  // Input is a socketpair so send() can use MSG_NOSIGNAL, while output is a plain pipe read with
  // read(). Both are created close-on-exec, and the child receives its ends only through
  // SpawnOptions. On any failure the error is returned and no BatchProcess exists.
  static RepoResult<std::unique_ptr<BatchProcess>> start(const std::vector<std::string>& argv) {
    int in_fds[2];
    int out_fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in_fds) != 0) return std::unexpected(io_failure("socket"));
    file_util::File in_parent(in_fds[0]), in_child(in_fds[1]);
    if (::pipe2(out_fds, O_CLOEXEC) != 0) return std::unexpected(io_failure("pipe"));
    file_util::File out_parent(out_fds[0]), out_child(out_fds[1]);
    SpawnOptions streams;
    streams.stdin_fd = in_child.fd();
    streams.stdout_fd = out_child.fd();
    streams.stderr_to_null = true;
    streams.env = ChildEnv::kWithoutGitRepoVars;
    auto pid = spawn_child(argv, streams);
    if (!pid) return std::unexpected(io_failure("start", pid.error()));
    return std::unique_ptr<BatchProcess>(new BatchProcess(*pid, std::move(in_parent), std::move(out_parent)));
  }
  // Input is closed before waiting because cat-file ends only at end of input; waiting first would
  // block forever. The exit status is ignored.
  ~BatchProcess() {
    in_ = file_util::File();  // end of input: the program exits
    out_ = file_util::File();
    (void)wait_child(pid_);
  }
  BatchProcess(const BatchProcess&) = delete;
  BatchProcess& operator=(const BatchProcess&) = delete;

  // Loops because one send may take only part of the command, and retries on EINTR.
  RepoResult<void> send(std::string_view command) {
    while (!command.empty()) {
      const ssize_t n = ::send(in_.fd(), command.data(), command.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return std::unexpected(io_failure("write"));
      }
      command.remove_prefix(static_cast<size_t>(n));
    }
    return {};
  }
  // Reads until a newline is buffered, then returns the line without it. Bytes after the newline
  // stay in buf_ for the next read_line or read_exact.
  RepoResult<std::string> read_line() {
    size_t nl;
    while ((nl = buf_.find('\n')) == std::string::npos) {
      if (auto more = fill(); !more) return std::unexpected(more.error());
    }
    std::string line = buf_.substr(0, nl);
    buf_.erase(0, nl + 1);
    return line;
  }
  // Reads until n bytes are buffered and hands out exactly those. With n = 0 it returns an empty
  // string without reading.
  RepoResult<std::string> read_exact(size_t n) {
    while (buf_.size() < n) {
      if (auto more = fill(); !more) return std::unexpected(more.error());
    }
    std::string data = buf_.substr(0, n);
    buf_.erase(0, n);
    return data;
  }

 private:
  BatchProcess(pid_t pid, file_util::File in, file_util::File out) : pid_(pid), in_(std::move(in)), out_(std::move(out)) {}
  // Appends one chunk of up to 64 KiB and returns, retrying on EINTR. End of file means cat-file
  // exited mid-answer, which is an error, as is any other read failure.
  RepoResult<void> fill() {
    char chunk[65536];
    while (true) {
      const ssize_t n = ::read(out_.fd(), chunk, sizeof chunk);
      if (n > 0) {
        buf_.append(chunk, static_cast<size_t>(n));
        return {};
      }
      if (n == 0) return std::unexpected(RepoError{"git cat-file ended early"});
      if (errno != EINTR) return std::unexpected(io_failure("read"));
    }
  }

  pid_t pid_;
  file_util::File in_;
  file_util::File out_;
  // Bytes read from cat-file but not yet handed out. Only one command is in flight at a time, so
  // any leftover belongs to the current answer.
  std::string buf_;
};

// The empty blob's SHA-256 id; empty files take no part in rename matching.
constexpr std::string_view kEmptyBlobHex = "473a0f4c3be8a93681a267e3b1e9a7dcda1185436fe141f7749120a303721813";

// Trims spaces and tabs at both ends and carriage returns at the end only, for git's stderr in
// error messages. For example, ' fatal: x\t' becomes 'fatal: x'.
std::string strip(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

// Keeps no reference state: every reference query runs git afresh, which is why reload_refs has
// nothing to do. The batch process is the only state that changes between calls.
class ProgramRepo final : public GitRepo {
 public:
  // objects_dir_ is common_dir/objects, and reopen recovers common_dir as its parent.
  ProgramRepo(std::filesystem::path git_dir, std::filesystem::path common_dir, ConfigOverrides overrides,
              std::filesystem::path program)
      : git_dir_(std::move(git_dir)),
        objects_dir_(std::move(common_dir) / "objects"),
        overrides_(std::move(overrides)),
        program_(std::move(program)) {}

  HashKind hash_kind() const override { return HashKind::kSha256; }
  const std::filesystem::path& git_dir() const override { return git_dir_; }

  // Ids arrive as raw bytes and are sent as hex. cat-file answers with a header line, then the
  // content and a newline, so a 5-byte blob reads 6 bytes and drops the last. A missing object
  // returns the not_found error from batch_command.
  RepoResult<RawObject> read(std::string_view id) override {
    const std::string hex = hex_util::encode_hex(as_bytes(id));
    auto header = batch_command("contents", hex);
    if (!header) return std::unexpected(header.error());
    RawObject obj;
    obj.type = header->first;
    auto data = batch_->read_exact(header->second + 1);  // the data and a newline
    if (!data) return std::unexpected(drop_batch(data.error()));
    data->pop_back();
    obj.data = std::move(*data);
    return obj;
  }

  // Tries the loose path first, e.g. objects/ab/<rest> for an id whose hex starts with 'ab', which
  // needs no process. Otherwise it asks cat-file 'info', so packed objects are found too. Only
  // not_found means false; any other failure is an error.
  RepoResult<bool> exists(std::string_view id) override {
    const std::string hex = hex_util::encode_hex(as_bytes(id));
    struct stat st;
    if (hex.size() > 2 && ::stat((objects_dir_ / hex.substr(0, 2) / hex.substr(2)).c_str(), &st) == 0) return true;
    auto header = batch_command("info", hex);
    if (!header) {
      if (header.error().not_found) return false;
      return std::unexpected(header.error());
    }
    return true;
  }

  // Both hash and write work in this process with SHA-256, matching hash_kind. write stores a
  // loose object file without running git.
  RepoResult<std::string> hash(ObjectType type, std::string_view data) override {
    return object_id(HashKind::kSha256, type, data);
  }
  RepoResult<std::string> write(ObjectType type, std::string_view data) override {
    return write_loose_object(objects_dir_, HashKind::kSha256, type, data);
  }

  // for-each-ref prints name, id and symref target separated by NUL bytes, one reference per line.
  // Lines without two NULs are skipped, and names not starting with prefix are dropped here again.
  // A symbolic reference keeps an empty target; otherwise the hex id is decoded to raw bytes, and
  // bad hex fails.
  RepoResult<std::vector<RefEntry>> list_refs(std::string_view prefix) override {
    auto out = run({"for-each-ref", "--format=%(refname)%00%(objectname)%00%(symref)", std::string(prefix)}, "");
    if (!out) return std::unexpected(out.error());
    std::vector<RefEntry> refs;
    size_t pos = 0;
    while (pos < out->size()) {
      size_t nl = out->find('\n', pos);
      if (nl == std::string::npos) nl = out->size();
      const std::string line = out->substr(pos, nl - pos);
      pos = nl + 1;
      const size_t a = line.find('\0');
      const size_t b = line.find('\0', a + 1);
      if (a == std::string::npos || b == std::string::npos) continue;
      RefEntry entry;
      entry.name = line.substr(0, a);
      if (!entry.name.starts_with(prefix)) continue;
      entry.symbolic_target = line.substr(b + 1);
      if (entry.symbolic_target.empty()) {
        auto bytes = hex_util::decode_hex(line.substr(a + 1, b - a - 1));
        if (!bytes) return std::unexpected(RepoError{"unexpected answer from git for-each-ref"});
        entry.target.assign(bytes->begin(), bytes->end());
      }
      refs.push_back(std::move(entry));
    }
    return refs;
  }

  // Builds one update-ref --stdin transaction: 'start', one line per edit, then 'prepare' and
  // 'commit'. No edits means no process runs.
  RepoResult<void> apply(const std::vector<RefEdit>& edits, std::string_view message) override {
    if (edits.empty()) return {};
    const std::string zero(64, '0');
    std::string input = "start\n";
    for (const auto& edit : edits) {
      if (edit.new_target) {
        // Created where absent, confirmed where present: "update" with the
        // new value as the expected one fails on any other value; "create"
        // fails when the reference appeared meanwhile.
        auto existing = list_refs(edit.name);
        if (!existing) return std::unexpected(existing.error());
        // Names are compared exactly because listing by prefix can also return other references
        // that start with this name.
        const bool present = std::any_of(existing->begin(), existing->end(),
                                         [&](const RefEntry& r) { return r.name == edit.name; });
        const std::string hex = hex_util::encode_hex(as_bytes(*edit.new_target));
        input += present ? fmt::format("update {} {} {}\n", edit.name, hex, hex)
                         : fmt::format("update {} {} {}\n", edit.name, hex, zero);
      } else {
        // A deletion gives the expected id as the old value, so it fails if the reference now
        // holds another value.
        input += fmt::format("delete {} {}\n", edit.name, hex_util::encode_hex(as_bytes(edit.expected)));
      }
    }
    input += "prepare\ncommit\n";
    // --no-deref makes each edit act on the named reference itself, even when it is symbolic.
    auto out = run({"update-ref", "--no-deref", "-m", std::string(message), "--stdin"}, input);
    if (!out) return std::unexpected(out.error());
    return {};
  }

  void reload_refs() override {}

  // Runs diff-tree with NUL-separated raw output, rename and copy detection at 50% similarity, and
  // a detection limit of 1000. Each record is ':oldmode newmode oldid newid status', then a source
  // path, plus a second path for R or C. Other statuses are read past and skipped.
  RepoResult<std::vector<RenameOrCopy>> renames_and_copies(std::string_view old_tree,
                                                           std::string_view new_tree) override {
    auto out = run({"-c", "diff.renames=true", "diff-tree", "-z", "-r", "--raw", "-M50%", "-C50%", "-l1000",
                    "--no-ext-diff", "--no-textconv", hex_util::encode_hex(as_bytes(old_tree)),
                    hex_util::encode_hex(as_bytes(new_tree))},
                   "");
    if (!out) return std::unexpected(out.error());
    std::vector<RenameOrCopy> records;
    std::string_view rest(*out);
    // Returns the text up to the next NUL and consumes it along with the NUL; with no NUL left it
    // takes all the rest.
    auto next_field = [&]() -> std::string_view {
      const size_t nul = rest.find('\0');
      const std::string_view field = rest.substr(0, nul);
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
      return field;
    };
    while (!rest.empty()) {
      const std::string_view meta = next_field();
      if (meta.empty() || meta[0] != ':') return std::unexpected(RepoError{"unexpected answer from git diff-tree"});
      // ":oldmode newmode oldid newid status"
      std::vector<std::string_view> parts;
      size_t pos = 1;
      // Splits at spaces after the leading colon. For example, ':100644 100644 <a> <b> R087' gives
      // five parts with status 'R'.
      while (pos <= meta.size()) {
        const size_t sp = meta.find(' ', pos);
        parts.push_back(meta.substr(pos, sp == std::string_view::npos ? meta.npos : sp - pos));
        if (sp == std::string_view::npos) break;
        pos = sp + 1;
      }
      if (parts.size() != 5 || parts[4].empty()) return std::unexpected(RepoError{"unexpected answer from git diff-tree"});
      const char status = parts[4][0];
      const std::string_view source = next_field();
      // Only renames and copies carry a second path, so the target is read only after this check;
      // otherwise the next record would be misparsed.
      if (status != 'R' && status != 'C') continue;
      const std::string_view target = next_field();
      // Skipping here, after both paths are consumed, keeps the parser aligned on the next record.
      if (parts[2] == kEmptyBlobHex) continue;
      RenameOrCopy record;
      record.source_path = std::string(source);
      record.target_path = std::string(target);
      // Modes are octal text, so '100644' becomes 0100644, which is 33188.
      record.source_mode = static_cast<uint32_t>(std::stoul(std::string(parts[0]), nullptr, 8));
      record.target_mode = static_cast<uint32_t>(std::stoul(std::string(parts[1]), nullptr, 8));
      auto id = hex_util::decode_hex(parts[2]);
      if (!id) return std::unexpected(RepoError{"unexpected answer from git diff-tree"});
      record.source_id.assign(id->begin(), id->end());
      records.push_back(std::move(record));
    }
    return records;
  }

  // The new repository shares paths, overrides and program, but starts its own batch process when
  // first needed.
  RepoResult<std::unique_ptr<GitRepo>> reopen() const override {
    return std::make_unique<ProgramRepo>(git_dir_, objects_dir_.parent_path(), overrides_, program_);
  }

 private:
  // Sends "<command> <hex>" to the running cat-file and reads its header:
  // the type and size, or not_found for a missing object.
  RepoResult<std::pair<ObjectType, size_t>> batch_command(std::string_view command, const std::string& hex) {
    // Runs on first use, and again after drop_batch has cleared the process.
    if (!batch_) {
      std::vector<std::string> argv{program_.string(), "--git-dir=" + git_dir_.string(), "cat-file", "--batch-command"};
      auto started = BatchProcess::start(argv);
      if (!started) return std::unexpected(started.error());
      batch_ = std::move(*started);
    }
    if (auto sent = batch_->send(fmt::format("{} {}\n", command, hex)); !sent) return std::unexpected(drop_batch(sent.error()));
    auto line = batch_->read_line();
    if (!line) return std::unexpected(drop_batch(line.error()));
    // A missing object's answer is one complete line, so the process stays usable and batch_ is
    // kept. The error is marked not_found for exists().
    if (line->ends_with(" missing")) return std::unexpected(RepoError{fmt::format("object {} not found", hex), true});
    // The header is '<id> <type> <size>', and s1 and s2 are its two spaces. For example, '<id>
    // tree 120' gives type 'tree' and size 120. Any type other than commit, tree or tag is taken
    // as blob.
    const size_t s1 = line->find(' ');
    const size_t s2 = s1 == std::string::npos ? s1 : line->find(' ', s1 + 1);
    size_t size = 0;
    if (s2 == std::string::npos ||
        std::from_chars(line->data() + s2 + 1, line->data() + line->size(), size).ec != std::errc()) {
      return std::unexpected(drop_batch(RepoError{"unexpected answer from git cat-file"}));
    }
    const std::string type = line->substr(s1 + 1, s2 - s1 - 1);
    return std::pair(type == "commit" ? ObjectType::kCommit
                     : type == "tree" ? ObjectType::kTree
                     : type == "tag"  ? ObjectType::kTag
                                      : ObjectType::kBlob,
                     size);
  }
  // A failed exchange leaves the process in an unknown state: start afresh.
  RepoError drop_batch(RepoError error) {
    batch_.reset();
    return error;
  }

  // Views a string's characters as unsigned bytes without copying, for hex encoding.
  static std::span<const uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
  }

  // The command line is the program, --git-dir, one '-c key=value' pair per override in order,
  // then args. input goes to stdin and stdout is returned. A failure to start and an unsuccessful
  // exit are both errors; the latter names args' first word, the exit status and the trimmed
  // stderr.
  RepoResult<std::string> run(std::vector<std::string> args, std::string_view input) const {
    std::vector<std::string> argv{program_.string(), "--git-dir=" + git_dir_.string()};
    for (const auto& [key, value] : overrides_) {
      argv.push_back("-c");
      argv.push_back(key + "=" + value);
    }
    const size_t command_at = argv.size();
    for (auto& a : args) argv.push_back(std::move(a));
    auto out = run_child(argv, input, ChildEnv::kWithoutGitRepoVars);
    if (!out) return std::unexpected(RepoError{fmt::format("failed to run {}: {}", program_.string(), out.error().message())});
    if (!out->success()) {
      return std::unexpected(RepoError{fmt::format("{} {} failed ({}): {}", program_.string(), argv[command_at],
                                                   exit_status_text(out->wait_status), strip(out->stderr_bytes))});
    }
    return std::move(out->stdout_bytes);
  }

  std::filesystem::path git_dir_;
  std::filesystem::path objects_dir_;
  ConfigOverrides overrides_;
  std::filesystem::path program_;
  // Null until the first cat-file command, and again after drop_batch.
  std::unique_ptr<BatchProcess> batch_;
};

}  // namespace

// Nothing is run or checked here; the first call that needs git starts it.
RepoResult<std::unique_ptr<GitRepo>> open_program_repo(const std::filesystem::path& git_dir,
                                                       const std::filesystem::path& common_dir,
                                                       ConfigOverrides overrides,
                                                       const std::filesystem::path& git_program) {
  return std::make_unique<ProgramRepo>(git_dir, common_dir, std::move(overrides), git_program);
}

// A missing shallow file means no shallow commits and gives an empty list, while other open or
// read errors fail. Each non-empty line must be hex whose decoded length equals id_length(kind),
// and ids are returned as raw bytes. A last line without a newline is still read.
RepoResult<std::vector<std::string>> read_shallow_ids(const std::filesystem::path& git_dir, HashKind kind) {
  const auto path = git_dir / "shallow";
  auto file = file_util::open_for_reading(path);
  if (!file) {
    if (file.error() == std::errc::no_such_file_or_directory) return std::vector<std::string>();
    return std::unexpected(RepoError{fmt::format("cannot read {}: {}", path.string(), file.error().message())});
  }
  auto text = file_util::read_to_end(*file);
  if (!text) return std::unexpected(RepoError{fmt::format("cannot read {}: {}", path.string(), text.error().message())});
  std::vector<std::string> ids;
  size_t pos = 0;
  while (pos < text->size()) {
    size_t nl = text->find('\n', pos);
    if (nl == std::string::npos) nl = text->size();
    const std::string_view line = std::string_view(*text).substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty()) continue;
    auto bytes = hex_util::decode_hex(line);
    if (!bytes || bytes->size() != id_length(kind)) {
      return std::unexpected(RepoError{fmt::format("malformed line in {}", path.string())});
    }
    ids.emplace_back(bytes->begin(), bytes->end());
  }
  return ids;
}

}  // namespace vz_lib::git_backend
