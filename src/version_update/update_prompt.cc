/*
 * Shows the update question and turns terminal keys into an answer. prompt_for_update prints the
 * notice and the first drawing with plain line feeds. It then switches standard input to raw mode
 * and loops over events: prompt_key maps each key to an action, and a change of highlight redraws
 * in place through write_prompt, which rebuilds the text with prompt_lines each time. The only
 * state is the highlighted choice, which starts on "Update now". put and flush turn stdio failures
 * into IoError from the last OS error.
 */
#include "version_update/update_prompt.h"

#include <unistd.h>

#include <chrono>
#include <string_view>

#include <fmt/format.h>

#include "term/event_reader.h"
#include "term/raw_mode.h"
#include "version_update/notice.h"

namespace ombrel_cli::version_update {
namespace {

// A short write counts as a failure, and the error is taken from the OS error left by fwrite.
CliResult<> put(std::FILE* out, std::string_view bytes) {
  if (std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size()) {
    return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  }
  return {};
}

CliResult<> flush(std::FILE* out) {
  if (std::fflush(out) != 0) return std::unexpected(OmbrelCliError::io(IoError::last_os_error()));
  return {};
}

}  // namespace

PromptKey prompt_key(const term::KeyEvent& key) {
  // Release events are ignored, so a terminal that reports releases does not act twice for one
  // press.
  if (key.kind == term::KeyKind::Release) return PromptKey::Ignore;
  switch (key.code) {
    case term::KeyCode::Enter: return PromptKey::Confirm;
    case term::KeyCode::Up: return PromptKey::HighlightUpdate;
    case term::KeyCode::Down: return PromptKey::HighlightSkip;
    case term::KeyCode::Esc: return PromptKey::Skip;
    case term::KeyCode::Char:
      // This is checked before the plain letters. Control+C interrupts, "q" skips with or without
      // Control, and "c" alone does nothing.
      if ((key.modifiers & term::kControl) && (key.ch == U'c' || key.ch == U'C')) return PromptKey::Interrupt;
      if (key.ch == U'q' || key.ch == U'Q') return PromptKey::Skip;
      if (key.ch == U'1') return PromptKey::HighlightUpdate;
      if (key.ch == U'2') return PromptKey::HighlightSkip;
      return PromptKey::Ignore;
    default: return PromptKey::Ignore;
  }
}

std::array<std::string, 4> prompt_lines(PromptChoice highlighted, const UpdateCommand& command) {
  // The highlighted choice gets "›" and the other gets a space, so both lines keep the same width.
  auto marker = [highlighted](PromptChoice choice) { return highlighted == choice ? "\u203a" : " "; };
  return {fmt::format("{} 1. Update now (runs `{}`)", marker(PromptChoice::UpdateNow), command.display()),
          fmt::format("{} 2. Skip", marker(PromptChoice::Skip)), std::string(), "  Press enter to continue"};
}

CliResult<> write_prompt(std::FILE* out, PromptChoice highlighted, const UpdateCommand& command, bool redraw) {
  const auto lines = prompt_lines(highlighted, command);
  if (!redraw) {
    for (const std::string& line : lines) {
      if (auto r = put(out, line + "\n"); !r) return r;
    }
    return flush(out);
  }
  // Moves up over the four lines drawn last, then erases and rewrites each one in place. Lines end
  // in "\r\n" because in raw mode a line feed does not return the cursor to the first column.
  if (auto r = put(out, "\x1b[4A"); !r) return r;
  if (auto r = flush(out); !r) return r;
  for (const std::string& line : lines) {
    if (auto r = put(out, "\x1b[2K"); !r) return r;
    if (auto r = flush(out); !r) return r;
    if (auto r = put(out, line + "\r\n"); !r) return r;
  }
  return flush(out);
}

CliResult<bool> prompt_for_update(const VersionCheckReport& report, const UpdateCommand& command) {
  // The first drawing happens before raw mode, so plain "\n" line ends work here.
  if (auto r = put(stdout, "\n  " + update_available_line(report) + "\n\n"); !r) return std::unexpected(r.error());
  PromptChoice highlighted = PromptChoice::UpdateNow;
  if (auto r = write_prompt(stdout, highlighted, command, false); !r) return std::unexpected(r.error());

  // The raw-mode object lives in this scope until any of the returns below.
  auto raw = term::RawMode::enable(STDIN_FILENO);
  if (!raw) return std::unexpected(OmbrelCliError::io(raw.error()));
  term::EventReader events(STDIN_FILENO);
  while (true) {
    // Each poll waits up to an hour, and an empty result just polls again, so the prompt waits
    // with no time limit.
    auto event = events.poll(std::chrono::hours(1));
    if (!event) return std::unexpected(OmbrelCliError::io(event.error()));
    if (!*event) continue;
    // Events other than keys are skipped.
    const auto* key = std::get_if<term::KeyEvent>(&**event);
    if (key == nullptr) continue;
    PromptChoice wanted = highlighted;
    switch (prompt_key(*key)) {
      case PromptKey::Ignore: continue;
      // Enter answers true only when "Update now" is highlighted; Enter on "Skip" answers false.
      case PromptKey::Confirm: return highlighted == PromptChoice::UpdateNow;
      case PromptKey::Skip: return false;
      case PromptKey::Interrupt: return std::unexpected(OmbrelCliError::interrupted());
      case PromptKey::HighlightUpdate: wanted = PromptChoice::UpdateNow; break;
      case PromptKey::HighlightSkip: wanted = PromptChoice::Skip; break;
    }
    // A key for the choice already highlighted redraws nothing. For example, Up on the first
    // drawing leaves wanted at UpdateNow, so the loop just continues.
    if (wanted == highlighted) continue;
    highlighted = wanted;
    if (auto r = write_prompt(stdout, highlighted, command, true); !r) return std::unexpected(r.error());
  }
}

}  // namespace ombrel_cli::version_update
