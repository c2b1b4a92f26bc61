// A full-screen terminal session: raw mode, the alternate screen, mouse
// reports and the keyboard-enhancement mode, and frames drawn as the cells
// that changed since the last one.
//
//   auto screen = Screen::enter(ScreenModes{});
//   if (!screen) return screen.error();
//   EventReader events((*screen)->input_fd());
//   while (...) {
//     (*screen)->draw([&](Buffer& buf) { ... });
//     auto e = events.poll(std::chrono::milliseconds(100));
//   }
//   (*screen)->leave();   // also done when it goes, and on signals
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/io_error.h"
#include "base/unique_fd.h"
#include "term/buffer.h"
#include "term/raw_mode.h"

namespace ombrel_cli::term {

// Written on entering, in this order (each after the one before):
//   alternate screen  CSI ?1049h
//   mouse             CSI ?1000h ?1002h ?1003h ?1015h ?1006h (buttons, drags,
//                     all motion, the urxvt and SGR encodings)
//   keyboard          CSI >1u (push the disambiguate-escape-codes flag)
// and undone in the reverse order: CSI <1u; CSI ?1006l ?1015l ?1003l ?1002l
// ?1000l; CSI ?1049l. The cursor is hidden while drawing and shown again
// with them. Raw mode's guard writes the undo, once, on whichever way out
// comes first: leaving, a signal, std::terminate or a failed allocation.
struct ScreenModes {
  bool alternate_screen = true;
  bool mouse = true;
  bool keyboard_enhancement = true;
};

class Screen {
 public:
  // Switches the terminal to raw mode, then writes the modes' sequences.
  // Input is read from "/dev/tty" (standard input when that cannot be
  // opened); frames go to standard output when it is a terminal, else to
  // "/dev/tty", so a redirected standard output receives none of them.
  // Fails when raw mode cannot be set or the sequences cannot be written
  // (raw mode is then undone); a failure to push the keyboard flags is
  // ignored.
  static std::expected<std::unique_ptr<Screen>, IoError> enter(ScreenModes modes = {});
  // Leaves the screen if not done yet.
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  // Pops the keyboard flags (when their push was written), switches mouse
  // reports off and leaves the alternate screen, in one write, then switches
  // raw mode off. Each of these is written once: not again when a signal
  // undid the modes first. Errors of the write and of raw mode are
  // returned. Later calls do nothing.
  std::expected<void, IoError> leave();
  // Enters again after leave() (raw mode, sequences); the next frame is
  // drawn whole.
  std::expected<void, IoError> reenter();

  // Where keys and mouse reports are read from.
  int input_fd() const { return tty_.open() ? tty_.get() : 0; }
  int output_fd() const { return out_fd_; }

  // The terminal's size (80x24 when it cannot be read).
  ResizeEvent size() const;

  // Draws one frame: `paint` fills a blank buffer of the terminal's current
  // size, then the cells that differ from the last frame are written (all of
  // them after a size change or clear()), and the cursor is placed at
  // `cursor` (shown) or hidden.
  std::expected<void, IoError> draw(const std::function<void(Buffer&)>& paint);
  // Puts the cursor at a cell on the next draw; none hides it.
  void set_cursor(std::optional<std::pair<uint16_t, uint16_t>> cell) { cursor_ = cell; }
  // The next frame is written whole (after something else wrote on the
  // screen).
  void clear();

 private:
  Screen(ScreenModes modes, UniqueFd tty, int out_fd);
  std::expected<void, IoError> start();
  std::string enter_bytes() const;
  std::string undo_bytes(bool keyboard_pushed) const;

  ScreenModes modes_;
  UniqueFd tty_;
  int out_fd_;
  std::unique_ptr<RawMode> raw_;
  bool entered_ = false;
  Buffer previous_;
  bool force_full_ = true;
  std::optional<std::pair<uint16_t, uint16_t>> cursor_;
};

}  // namespace ombrel_cli::term
