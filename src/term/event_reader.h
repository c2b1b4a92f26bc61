// Reading terminal events: keys and mouse reports from a terminal
// descriptor, and size changes (SIGWINCH).
//
//   EventReader events(tty_fd);
//   auto e = events.poll(std::chrono::milliseconds(100));   // waits at most 100 ms
//   if (!e) ... read error ...;  else if (*e) ... handle **e ...;
#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <optional>
#include <string>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "term/event.h"

namespace ombrel_cli::term {

class EventReader {
 public:
  // Reads from `fd` (not owned). While the reader lives, a size change of
  // the terminal arrives as a ResizeEvent with the size of `fd`'s terminal.
  // Only one reader may live at a time.
  explicit EventReader(int fd);
  ~EventReader();
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event, waiting at most `timeout` for one (zero: only what has
  // already arrived). None when nothing came in time. An escape sequence
  // that has begun is awaited longer than `timeout` so that it is not taken
  // apart (25 ms for what follows an ESC, 500 ms for the rest of a sequence
  // or terminal reply under way); an ESC with nothing after it is the Esc
  // key. Fails when waiting or reading fails, or at the end of input.
  std::expected<std::optional<Event>, IoError> poll(std::chrono::milliseconds timeout);

  // Puts an event back at the end of the queue (it comes after those
  // already read).
  void push_back(const Event& e) { queue_.push_back(e); }

 private:
  std::expected<bool, IoError> fill(int timeout_ms);
  void decode(bool more_may_follow);

  int fd_;
  std::string pending_;
  bool sequence_begun_ = false;  // of what `pending_` holds, as decode() last found it
  std::deque<Event> queue_;
  UniqueFd wake_read_;
  bool watching_resize_ = false;
};

}  // namespace ombrel_cli::term
