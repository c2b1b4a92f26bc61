/*
 * Checks the prompt's key mapping and its text. The key cases go from raw terminal bytes through
 * the program's decoder, so they test how the decoder and prompt_key work together, not prompt_key
 * alone. The text cases compare the output of prompt_lines for both highlights.
 */
#include "version_update/update_prompt.h"

#include <gtest/gtest.h>

#include "term/input_decoder.h"

namespace ombrel_cli::version_update {
namespace {

// The keys as the terminal sends them, through the program's key decoder.
TEST(PromptKey, KeysFromTerminalBytes) {
  struct Case {
    const char* bytes;
    PromptKey key;
  };
  // Each byte string must decode to a key event. The cases include presses that must be ignored: a
  // key release, a plain "c", a "3" and an unrelated escape sequence.
  const Case cases[] = {
      {"\r", PromptKey::Confirm},
      {"\x1b[A", PromptKey::HighlightUpdate},
      {"\x1bOA", PromptKey::HighlightUpdate},
      {"1", PromptKey::HighlightUpdate},
      {"\x1b[B", PromptKey::HighlightSkip},
      {"2", PromptKey::HighlightSkip},
      {"q", PromptKey::Skip},
      {"Q", PromptKey::Skip},
      {"\x1b", PromptKey::Skip},
      {"\x11", PromptKey::Skip},               // Control+Q
      {"\x03", PromptKey::Interrupt},          // Control+C
      {"\x1b[99;6u", PromptKey::Interrupt},    // Control+Shift+C
      {"\x1b[49;5u", PromptKey::HighlightUpdate},  // Control+1
      {"\x1b[50;5u", PromptKey::HighlightSkip},    // Control+2
      {"\x1b[13;1:3u", PromptKey::Ignore},     // Enter released
      {"c", PromptKey::Ignore},
      {"3", PromptKey::Ignore},
      {"\x1b[C", PromptKey::Ignore},
  };
  for (const Case& c : cases) {
    // The trace prints the bytes, so a failing case names its input.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    const term::Decoded d = term::decode_input(c.bytes, false);
    ASSERT_EQ(d.status, term::Decoded::Status::Event);
    const auto* key = std::get_if<term::KeyEvent>(&d.event);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(prompt_key(*key), c.key);
  }
}

TEST(PromptLines, MarkerOnTheHighlightedChoice) {
  // The command is shown as its program and arguments joined by spaces inside backquotes.
  const UpdateCommand command{"npm", {"install", "-g", "@ombrel/ombrel-cli"}};
  const auto update = prompt_lines(PromptChoice::UpdateNow, command);
  EXPECT_EQ(update[0], "\u203a 1. Update now (runs `npm install -g @ombrel/ombrel-cli`)");
  EXPECT_EQ(update[1], "  2. Skip");
  EXPECT_EQ(update[2], "");
  EXPECT_EQ(update[3], "  Press enter to continue");
  const auto skip = prompt_lines(PromptChoice::Skip, command);
  // With Skip highlighted, the first line starts with two spaces: the space marker plus the
  // separator.
  EXPECT_EQ(skip[0], "  1. Update now (runs `npm install -g @ombrel/ombrel-cli`)");
  EXPECT_EQ(skip[1], "\u203a 2. Skip");
}

}  // namespace
}  // namespace ombrel_cli::version_update
