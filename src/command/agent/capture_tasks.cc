/*
 * Runs the stdout and stderr captures on two threads that share one heap State with the owning
 * CaptureTasks. Each thread stores its result under the mutex and then writes one byte to the done
 * pipe. The waiting thread counts those bytes to know when both threads have finished, and only
 * then joins them. A cancel pipe, polled by both LineReaders, lets the owner stop the reading on
 * interrupt or destruction. Because the threads share ownership of State, its pipes and result
 * slots stay alive for detached threads.
 */
#include "command/agent/capture_tasks.h"

#include <cerrno>
#include <mutex>
#include <type_traits>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "base/thread_start.h"
#include "command/agent/capture.h"

namespace ombrel_cli::agent {

// Held by the owner and by copies in both thread lambdas, so State lives until whichever of them
// ends last.
struct CaptureTasks::State {
  UniqueFd cancel_read, cancel_write;
  UniqueFd done_read, done_write;
  std::mutex mutex;
  // Stays empty until the thread stores its result, so an empty slot means the task never
  // completed.
  std::optional<CliResult<RenderSummary>> out;  // guarded by mutex
  std::optional<CliResult<>> err;               // guarded by mutex
  // Only the thread calling wait_some touches this count, so it needs no lock.
  int finished = 0;                             // seen by the joining thread
  std::thread out_thread, err_thread;
};

namespace {

// Both pipes are close-on-exec, so programs started by exec do not inherit them.
std::expected<std::pair<UniqueFd, UniqueFd>, IoError> make_pipe(int flags) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | flags) != 0) return std::unexpected(IoError::last_os_error());
  return std::pair{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

OmbrelCliError incomplete(const char* stream, const char* why) {
  return OmbrelCliError::command(std::string("failed to capture agent ") + stream + ": " + why);
}

// Runs `body`, turning an escaping exception into the incomplete-task error.
template <typename T, typename F>
CliResult<T> guarded(const char* stream, F&& body) {
  // Any exception from the capture is caught here, since an exception escaping a std::thread body
  // would terminate the process.
  try {
    auto r = body();
    if (!r) return std::unexpected(OmbrelCliError::io(r.error()));
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*r);
    }
  } catch (const std::exception& e) {
    return std::unexpected(incomplete(stream, e.what()));
  } catch (...) {
    return std::unexpected(incomplete(stream, "the task ended abnormally"));
  }
}

}  // namespace

std::expected<std::unique_ptr<CaptureTasks>, IoError> CaptureTasks::start(Inputs inputs) {
  auto state = std::make_shared<State>();
  auto cancel = make_pipe(0);
  if (!cancel) return std::unexpected(cancel.error());
  auto done = make_pipe(0);
  if (!done) return std::unexpected(done.error());
  state->cancel_read = std::move(cancel->first);
  state->cancel_write = std::move(cancel->second);
  state->done_read = std::move(done->first);
  state->done_write = std::move(done->second);

  // The sink carries the cancel pipe's read end, which each LineReader polls alongside its data
  // pipe.
  CaptureSink sink{inputs.log, inputs.color, STDERR_FILENO, state->cancel_read.get()};
  // Each thread writes one byte when it ends, so two bytes on the done pipe mean both have
  // finished; a failed write is ignored.
  auto finish = [](State& s) { (void)!::write(s.done_write.get(), "d", 1); };
  // When the second thread cannot start, the first is cancelled and let go
  // as the tasks go.
  auto tasks = std::unique_ptr<CaptureTasks>(new CaptureTasks(state));
  // The thread owns its pipe and its moved-in settings, query and workdir, and its own State copy
  // keeps the shared slots alive after a detach.
  auto out_thread = start_thread<std::thread>(
      [state, sink, finish, pipe = std::move(inputs.stdout_pipe), settings = std::move(inputs.settings),
       query = std::move(inputs.query), workdir = std::move(inputs.workdir)]() mutable {
        auto result = guarded<RenderSummary>("stdout", [&] {
          return capture_stdout(std::move(pipe), settings, std::move(query), std::move(workdir), sink);
        });
        {
          std::lock_guard lock(state->mutex);
          // The result is stored under the lock before the done byte is written, so once the
          // waiter reads that byte the result is already in place for stdout_result.
          state->out = std::move(result);
        }
        finish(*state);
      });
  if (!out_thread) return std::unexpected(out_thread.error());
  state->out_thread = std::move(*out_thread);
  auto err_thread = start_thread<std::thread>([state, sink, finish, pipe = std::move(inputs.stderr_pipe)]() mutable {
    auto result = guarded<void>("stderr", [&] { return capture_stderr(std::move(pipe), sink); });
    {
      std::lock_guard lock(state->mutex);
      state->err = std::move(result);
    }
    finish(*state);
  });
  // The stdout thread is already running here, so returning destroys tasks, whose destructor
  // cancels that thread and detaches it.
  if (!err_thread) return std::unexpected(err_thread.error());
  state->err_thread = std::move(*err_thread);
  return tasks;
}

CaptureTasks::~CaptureTasks() {
  cancel();
  // Detaching instead of joining lets destruction return without waiting for the threads; their
  // State copies keep the pipes they use open.
  if (state_->out_thread.joinable()) state_->out_thread.detach();
  if (state_->err_thread.joinable()) state_->err_thread.detach();
}

void CaptureTasks::cancel() { (void)!::write(state_->cancel_write.get(), "c", 1); }

bool CaptureTasks::wait_some(const InterruptWatch& watch) {
  while (state_->finished < 2) {
    // The watch is cleared on interrupt so that the next wait_some call from join waits again
    // instead of returning at once.
    if (wait_for_input(watch, state_->done_read.get(), std::nullopt) == WaitOutcome::Interrupted) {
      watch.clear();
      return false;
    }
    char bytes[2];
    // Reads at most the bytes still expected, for example one after the first thread has finished,
    // so no byte beyond the two is consumed.
    const ssize_t n = ::read(state_->done_read.get(), bytes, static_cast<size_t>(2 - state_->finished));
    if (n > 0) state_->finished += static_cast<int>(n);
  }
  // Both threads have stored their results and signalled by now, so joining only collects them.
  if (state_->out_thread.joinable()) state_->out_thread.join();
  if (state_->err_thread.joinable()) state_->err_thread.join();
  return true;
}

CliResult<RenderSummary> CaptureTasks::stdout_result() {
  std::lock_guard lock(state_->mutex);
  // An empty slot, from a thread that never stored its result, is reported as an incomplete task.
  if (!state_->out) return std::unexpected(incomplete("stdout", "the task did not complete"));
  return *state_->out;
}

CliResult<> CaptureTasks::stderr_result() {
  std::lock_guard lock(state_->mutex);
  if (!state_->err) return std::unexpected(incomplete("stderr", "the task did not complete"));
  return *state_->err;
}

}  // namespace ombrel_cli::agent
