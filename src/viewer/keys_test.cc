// The viewer's key maps against the keybindings help that names them.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "viewer/viewer.h"

namespace ombrel_cli {
namespace {

using term::KeyCode;
using term::KeyEvent;

// The key-map contexts whose labels must match the help.
constexpr KeyContext kContexts[] = {KeyContext::Global, KeyContext::Sidebar, KeyContext::DiffView};

// The key names of one help row: "q / esc" and "n or down" name two keys,
// "j/k or up/down" four; a lone "/" is the slash key.
std::vector<std::string> keys_named(std::string_view text) {
  std::vector<std::string> words;
  // First splits on " / " and " or ", then splits each word on bare slashes. For example, "j/k or
  // up/down" gives the words "j/k" and "up/down", then j, k, up, down.
  while (!text.empty()) {
    const std::size_t slash = text.find(" / ");
    const std::size_t or_word = text.find(" or ");
    const std::size_t cut = std::min(slash, or_word);
    words.emplace_back(text.substr(0, cut));
    if (cut == std::string_view::npos) break;
    // Drops the separator found, which is 3 or 4 characters long; when neither is found, the rest
    // was pushed whole and the loop stops.
    text.remove_prefix(cut + (cut == slash ? 3 : 4));
  }
  std::vector<std::string> keys;
  for (const std::string& word : words) {
    // A word shorter than 2 characters, such as a lone "/", is kept as a key instead of being
    // split.
    if (word.size() < 2 || word.find('/') == std::string::npos) {
      keys.push_back(word);
      continue;
    }
    std::size_t start = 0;
    for (std::size_t at; (at = word.find('/', start)) != std::string::npos; start = at + 1) {
      keys.push_back(word.substr(start, at - start));
    }
    keys.push_back(word.substr(start));
  }
  return keys;
}

// The key press a help name stands for.
KeyEvent press_named(std::string_view name) {
  struct Named {
    std::string_view name;
    KeyCode code;
  };
  static constexpr Named kCodes[] = {{"esc", KeyCode::Esc},       {"tab", KeyCode::Tab},
                                     {"enter", KeyCode::Enter},   {"up", KeyCode::Up},
                                     {"down", KeyCode::Down},     {"left", KeyCode::Left},
                                     {"right", KeyCode::Right},   {"pageup", KeyCode::PageUp},
                                     {"pagedown", KeyCode::PageDown}};
  for (const Named& n : kCodes) {
    if (name == n.name) return KeyEvent::key(n.code);
  }
  if (name == "space") return KeyEvent::character(U' ');
  // gg is tested as a single g press, the one that matches its binding.
  if (name == "gg") return KeyEvent::character(U'g');
  // Only a single character may follow ctrl+ or shift+; any other name must be one character long
  // or the test fails.
  if (name.starts_with("ctrl+") && name.size() == 6) return KeyEvent::character(name[5], term::kControl);
  if (name.starts_with("shift+") && name.size() == 7) return KeyEvent::character(name[6], term::kShift);
  EXPECT_EQ(name.size(), 1u) << "no key is named " << name;
  return KeyEvent::character(name.empty() ? U'\0' : static_cast<char32_t>(name[0]));
}

std::set<std::string> names_in_help() {
  // A set, so a key named in several sections is counted once.
  std::set<std::string> out;
  for (const KeyBindSection& section : help_sections()) {
    for (const auto& [keys, description] : section.bindings) {
      for (std::string& key : keys_named(keys)) out.insert(std::move(key));
    }
  }
  return out;
}

TEST(KeyMaps, NamesOfHelpRows) {
  struct Case {
    std::string_view text;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"q / esc", {"q", "esc"}},
      {"j/k or up/down", {"j", "k", "up", "down"}},
      {"ctrl+c or esc", {"ctrl+c", "esc"}},
      {"/", {"/"}},
      {"{ / }", {"{", "}"}},
      {"shift+m", {"shift+m"}},
  };
  for (const Case& c : cases) EXPECT_EQ(keys_named(c.text), c.want) << c.text;
}

TEST(KeyMaps, HelpNamesExactlyTheBoundKeys) {
  std::set<std::string> bound;
  for (KeyContext context : kContexts) {
    for (const ViewerKeyBinding& b : key_map(context)) {
      EXPECT_FALSE(b.label.empty()) << "a binding the help does not name";
      bound.insert(std::string(b.label));
    }
  }
  // Checks both directions: every help name is bound, and every bound label appears in the help.
  EXPECT_EQ(names_in_help(), bound);
}

TEST(KeyMaps, EveryKeyNamedInTheHelpRunsItsBinding) {
  for (const std::string& name : names_in_help()) {
    const KeyEvent press = press_named(name);
    bool reached = false;
    for (Focus focus : {Focus::Sidebar, Focus::DiffView}) {
      // A name passes if either focus finds a binding that carries that same label.
      const ViewerKeyBinding* b = find_viewer_binding(focus, press);
      reached = reached || (b != nullptr && b->label == name);
    }
    EXPECT_TRUE(reached) << name;
  }
}

TEST(KeyMaps, PaneKeysAreNoGlobalKeys) {
  // A pane's key never hides a global one, so the order of the lookup is
  // no second source of meaning.
  for (KeyContext pane : {KeyContext::Sidebar, KeyContext::DiffView}) {
    for (const ViewerKeyBinding& b : key_map(pane)) {
      // Each pane label, turned back into a press, must find no global binding.
      EXPECT_EQ(find_binding(key_map(KeyContext::Global), press_named(b.label)), nullptr) << b.label;
    }
  }
}

}  // namespace
}  // namespace ombrel_cli
