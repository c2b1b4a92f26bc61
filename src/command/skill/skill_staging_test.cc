// Installs and updates killed part-way, and the commands that come after
// them: in this process, and in a pid namespace of their own, as in a
// container that shares the home folder.
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/stale_temps.h"
#include "command/skill/bundled_skill.h"
#include "command/skill/skill_commands.h"
#include "command/skill/skill_install.h"
#include "command/skill/skill_world_for_test.h"
#include "support/http_server.h"
#include "support/omb_runner.h"
#include "support/zip_writer.h"

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;

// Where the forked installer below dies of SIGKILL.
enum class KillPoint {
  kWhileStaging,       // the new copy half written
  kAfterSwap,          // the names swapped in one step, the old copy not yet removed
  kBetweenRenames,     // no swap of names: the old copy moved aside, the new one not yet in place
  kAfterBothRenames,   // no swap of names: the new copy in place, the old one not yet removed
};

// The child's state for its SIGSYS handler: renames it has let through, and
// the one it dies before (0: none).
volatile sig_atomic_t g_renames = 0;
volatile sig_atomic_t g_kill_at_rename = 0;

// A trapped rename(2) is done as renameat2 without flags, which the filter
// lets through; a trapped removal is where the child dies.
void on_trapped_call(int, siginfo_t* info, void* context) {
  if (info->si_syscall != SYS_rename) ::kill(::getpid(), SIGKILL);
  g_renames = g_renames + 1;
  if (g_renames == g_kill_at_rename) ::kill(::getpid(), SIGKILL);
  greg_t* regs = static_cast<ucontext_t*>(context)->uc_mcontext.gregs;
  const long done = ::syscall(SYS_renameat2, AT_FDCWD, reinterpret_cast<const char*>(regs[REG_RDI]), AT_FDCWD,
                              reinterpret_cast<const char*>(regs[REG_RSI]), 0);
  regs[REG_RAX] = done == 0 ? 0 : -errno;
}

// Puts the calling process under a filter that, as a file system without
// the exchange of two names does, refuses renameat2 with RENAME_EXCHANGE
// (EINVAL) unless `exchange`, traps rename(2) and, when
// `trap_removals`, unlink, unlinkat and rmdir. False where it cannot.
bool trap_renames(bool exchange, bool trap_removals) {
#if defined(__x86_64__)
  struct sigaction action {};
  action.sa_sigaction = on_trapped_call;
  action.sa_flags = SA_SIGINFO;
  if (::sigaction(SIGSYS, &action, nullptr) != 0) return false;
  const unsigned exchange_answer = exchange ? SECCOMP_RET_ALLOW : SECCOMP_RET_ERRNO | EINVAL;
  const unsigned removal_answer = trap_removals ? SECCOMP_RET_TRAP : SECCOMP_RET_ALLOW;
  sock_filter filter[] = {
      /* 0 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      /* 1 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 8),
      /* 2 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      /* 3 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_renameat2, 0, 2),
      /* 4 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[4])),
      /* 5 */ BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, RENAME_EXCHANGE, 6, 4),
      /* 6 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rename, 4, 0),
      /* 7 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlink, 5, 0),
      /* 8 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_unlinkat, 4, 0),
      /* 9 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rmdir, 3, 0),
      /* 10 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      /* 11 */ BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
      /* 12 */ BPF_STMT(BPF_RET | BPF_K, exchange_answer),
      /* 13 */ BPF_STMT(BPF_RET | BPF_K, removal_answer),
  };
  sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
#else
  static_cast<void>(exchange);
  static_cast<void>(trap_removals);
  return false;
#endif
}

// Child exit statuses other than death by SIGKILL.
constexpr int kNoTrap = 3;    // the filter could not be set up
constexpr int kNotKilled = 4;  // the install ran to its end

// Updates the skill at `target` with the built-in copy plus a file
// "new.txt" in a forked child (an update's staging directory, its lock and
// its swap, as `skill update` makes them), killed at `point`. The child's
// status as waitpid gives it.
int kill_an_update(const fs::path& target, KillPoint point) {
  const pid_t child = ::fork();
  if (child == 0) {
    const bool no_exchange = point == KillPoint::kBetweenRenames || point == KillPoint::kAfterBothRenames;
    if (point != KillPoint::kWhileStaging) {
      g_kill_at_rename = point == KillPoint::kBetweenRenames ? 2 : 0;
      if (!trap_renames(!no_exchange, point != KillPoint::kBetweenRenames)) ::_exit(kNoTrap);
    }
    static_cast<void>(install_staged(target, true, kUpdateStagingPrefix, [&](const fs::path& staged) -> CliResult<> {
      if (!write_bundled_skill(staged)) return std::unexpected(OmbrelCliError::command("cannot write"));
      std::ofstream(staged / "new.txt") << "new";
      if (point == KillPoint::kWhileStaging) ::kill(::getpid(), SIGKILL);
      return {};
    }));
    ::_exit(kNotKilled);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return -1;
  return status;
}

// Which copy the skill directory holds: "old", "new", "9.9.9" (the latest
// copy), "missing".
std::string skill_copy(const fs::path& dir) {
  if (!fs::exists(fs::symlink_status(dir))) return "missing";
  if (fs::exists(dir / "old.txt")) return "old";
  if (fs::exists(dir / "new.txt")) return "new";
  return skill_version_from_file(dir / "SKILL.md").value_or("unknown");
}

// `unshare` can make a pid namespace here (it needs CAP_SYS_ADMIN); the
// reason otherwise.
std::optional<std::string> no_pid_namespace() {
  testing::OmbRunner unshare("/usr/bin/unshare");
  const testing::OmbResult r = unshare.run({"--pid", "--fork", "--mount-proc", "true"});
  if (r.exit_code() == 0) return std::nullopt;
  return "cannot make a pid namespace: " + r.stderr_bytes;
}

// Runs `omb {args}` in `cwd` in a new pid namespace, where no process id of
// this one's means anything.
testing::OmbResult run_in_pid_namespace(const std::vector<std::string>& args, const fs::path& cwd) {
  testing::OmbRunner unshare("/usr/bin/unshare");
  std::vector<std::string> argv = {"--pid", "--fork", "--mount-proc", testing::omb_binary().string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return unshare.run(argv, {.cwd = cwd});
}

struct KillCase {
  const char* name;
  KillPoint point;
  const char* left;   // the skill the kill leaves in place
  const char* found;  // the skill the next command finds
};
const KillCase kKillCases[] = {
    {"while staging", KillPoint::kWhileStaging, "old", "old"},
    {"after the swap", KillPoint::kAfterSwap, "new", "new"},
    {"between the renames", KillPoint::kBetweenRenames, "missing", "old"},
    {"after both renames", KillPoint::kAfterBothRenames, "new", "new"},
};

// What the command after the kill does with the skill it finds.
enum class Outcome { kRefuses, kKeeps, kRemoves, kUpdates };

struct NextCommand {
  const char* name;
  Outcome outcome;
  // Runs the command; its error text, none when it succeeds.
  std::function<std::optional<std::string>(const SkillWorld&)> run;
};

SkillArgs repo_claude() {
  SkillArgs a;
  a.agent = AgentProviderType::ClaudeCli;
  a.scope = SkillScopeArg::Repo;
  return a;
}

template <typename T>
std::optional<std::string> error_of(const CliResult<T>& result) {
  if (result) return std::nullopt;
  return result.error().message();
}

// An update of the repo skill of claude-cli killed at each point, then
// `command`: the skill is found as the update left it, with the old copy
// put back where it was moved aside and the new one never came, and no
// staging directory is left.
void check_after_kills(const NextCommand& command) {
  for (const KillCase& kill : kKillCases) {
    SCOPED_TRACE(std::string(command.name) + " after an update killed " + kill.name);
    SkillWorld world;
    const fs::path target = world.work() / ".claude/skills/ombrel-cli/SKILL.md";
    const fs::path dir = target.parent_path();
    ASSERT_TRUE(install_bundled_at(target, false));
    std::ofstream(dir / "old.txt") << "old";
    const int killed = kill_an_update(target, kill.point);
    if (WIFEXITED(killed) && WEXITSTATUS(killed) == kNoTrap) GTEST_SKIP() << "cannot trap system calls here";
    if (!WIFSIGNALED(killed) || WTERMSIG(killed) != SIGKILL) {
      ADD_FAILURE() << "the update was not killed: status " << killed;
      continue;
    }
    EXPECT_EQ(skill_copy(dir), kill.left);
    EXPECT_EQ(staging_leftovers(dir.parent_path()).size(), 1u);

    // Started only now: the update above forks, which a running thread
    // makes unsafe.
    testing::HttpServer server;
    server.answer("GET", "/main.zip",
                  testing::HttpResponse{200, {}, testing::make_zip({{"p/skills/ombrel-cli/SKILL.md",
                                                                     "---\nname: ombrel-cli\nmetadata:\n"
                                                                     "  version: \"9.9.9\"\n---\n"}})});
    world.set("OMBREL_SKILL_ARCHIVE_URL", server.base_url() + "/main.zip");
    const std::optional<std::string> error = command.run(world);
    switch (command.outcome) {
      case Outcome::kRefuses:
        EXPECT_NE(error.value_or("").find("Ombrel CLI skill is already installed at " + target.string()),
                  std::string::npos)
            << error.value_or("(succeeded)");
        EXPECT_EQ(skill_copy(dir), kill.found);
        break;
      case Outcome::kKeeps:
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(skill_copy(dir), kill.found);
        break;
      case Outcome::kRemoves:
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(skill_copy(dir), "missing");
        break;
      case Outcome::kUpdates:
        EXPECT_EQ(error, std::nullopt);
        EXPECT_EQ(skill_copy(dir), "9.9.9");
        break;
    }
    EXPECT_EQ(staging_leftovers(dir.parent_path()), std::vector<std::string>{});
  }
}

TEST(SkillStaging, TheCommandAfterAKilledUpdate) {
  const NextCommand commands[] = {
      {"install", Outcome::kRefuses, [](const SkillWorld&) { return error_of(install_from_args(repo_claude(), false)); }},
      {"update", Outcome::kUpdates, [](const SkillWorld&) { return error_of(install_from_args(repo_claude(), true)); }},
      {"uninstall", Outcome::kRemoves, [](const SkillWorld&) { return error_of(uninstall_from_args(repo_claude())); }},
      {"agent pre-flight", Outcome::kKeeps,
       [](const SkillWorld& world) -> std::optional<std::string> {
         auto r = ensure_for_agent(AgentProviderType::ClaudeCli, false);
         if (!r) return r.error().message();
         if (r->path != world.work() / ".claude/skills/ombrel-cli/SKILL.md") return "used " + r->path.string();
         return std::nullopt;
       }},
  };
  for (const NextCommand& command : commands) check_after_kills(command);
}

TEST(SkillStaging, TheCommandAfterAKilledUpdateInANewPidNamespace) {
  if (auto reason = no_pid_namespace()) GTEST_SKIP() << *reason;
  check_after_kills({"install", Outcome::kRefuses, [](const SkillWorld& world) -> std::optional<std::string> {
                       const testing::OmbResult r = run_in_pid_namespace(
                           {"skill", "install", "--agent", "claude-cli", "--scope", "repo"}, world.work());
                       if (r.exit_code() == 0) return std::nullopt;
                       return r.stderr_bytes;
                     }});
}

// A command in a container that shares the home folder sees none of this
// process's ids: the lock alone tells it the update here still runs.
TEST(SkillStaging, ACommandInANewPidNamespaceLeavesARunningUpdatesStaging) {
  if (auto reason = no_pid_namespace()) GTEST_SKIP() << *reason;
  SkillWorld world;
  const fs::path target = world.work() / ".claude/skills/ombrel-cli/SKILL.md";
  ASSERT_TRUE(install_bundled_at(target, false));
  auto running = StagingDir::create(target.parent_path().parent_path(), kUpdateStagingPrefix);
  ASSERT_TRUE(running);
  ASSERT_TRUE(write_bundled_skill(running->path() / "ombrel-cli"));
  // Refused (the skill is there), then done.
  for (const auto& [subcommand, status] : {std::pair{"install", 1}, std::pair{"uninstall", 0}}) {
    SCOPED_TRACE(subcommand);
    const testing::OmbResult r =
        run_in_pid_namespace({"skill", subcommand, "--agent", "claude-cli", "--scope", "repo"}, world.work());
    EXPECT_EQ(r.exit_code(), status) << r.stderr_bytes;
    EXPECT_TRUE(fs::exists(running->path() / "ombrel-cli/SKILL.md"));
  }
  EXPECT_FALSE(fs::exists(target.parent_path()));
  EXPECT_TRUE(validate_staged_skill(running->path() / "ombrel-cli"));
}

}  // namespace
}  // namespace ombrel_cli::skill
