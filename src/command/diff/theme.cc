/*
 * Holds the colour theme and picks its dark or light defaults from the terminal's background.
 * detect_theme_mode first asks the terminal, then falls back to COLORFGBG, and chooses dark unless
 * a luma above 0.85 was found. theme::get and theme::offer share one stored Theme behind a mutex
 * and an atomic pointer, and whichever runs first fixes it.
 */
#include "command/diff/theme.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/utf8.h"
#include "common/hex_digits.h"
#include "output/terminal_query.h"

namespace ombrel_cli {
namespace {

using namespace color_table;
constexpr term::Color D = term::Color::default_color();

constexpr std::string_view kSlotNames[] = {
#define OMB_THEME_NAME(n, name, dark, light) #name,
    OMB_THEME_SLOTS(OMB_THEME_NAME)
#undef OMB_THEME_NAME
};
// Both tables expand the same slot list in the same order, so slot(n) and slot_name(n) always
// refer to the same member.
static_assert(std::size(kSlotNames) == Theme::kSlotCount);

using Field = term::Color Theme::*;
constexpr Field kFields[] = {
#define OMB_THEME_MEMBER(n, name, dark, light) &Theme::name,
    OMB_THEME_SLOTS(OMB_THEME_MEMBER)
#undef OMB_THEME_MEMBER
};

// Each wait for more of the terminal's answer, and the answer's size.
constexpr std::chrono::milliseconds kAnswerWait{100};
constexpr size_t kMaxAnswer = 100;

// The weights sum to 1, so with channels 0..255 the result lies in [0, 1): white gives 255/256 ≈
// 0.996.
double luma(unsigned r, unsigned g, unsigned b) { return (0.2627 * r + 0.6780 * g + 0.0593 * b) / 256.0; }

// The xterm 256-colour palette.
void xterm_rgb(unsigned n, unsigned& r, unsigned& g, unsigned& b) {
  static constexpr unsigned kBasic[16][3] = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                             {0, 0, 128},   {128, 0, 128}, {0, 128, 128}, {192, 192, 192},
                                             {128, 128, 128}, {255, 0, 0}, {0, 255, 0},   {255, 255, 0},
                                             {0, 0, 255},   {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
  if (n < 16) {
    r = kBasic[n][0], g = kBasic[n][1], b = kBasic[n][2];
  } else if (n < 232) {
    static constexpr unsigned kLevels[6] = {0, 95, 135, 175, 215, 255};
    const unsigned i = n - 16;
    // Indices 16..231 form a 6×6×6 cube: 196 gives i=180, so red is level 5 (255) and green and
    // blue are 0.
    r = kLevels[i / 36], g = kLevels[(i / 6) % 6], b = kLevels[i % 6];
  } else {
    r = g = b = 8 + 10 * (n - 232);
  }
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::atomic<const Theme*> g_current{nullptr};
std::mutex g_mutex;
Theme g_storage;

}  // namespace

Theme Theme::defaults(ThemeMode mode) {
  Theme t;
  t.mode = mode;
#define OMB_THEME_DEFAULT(n, name, dark, light) t.name = mode == ThemeMode::Dark ? (dark) : (light);
  OMB_THEME_SLOTS(OMB_THEME_DEFAULT)
#undef OMB_THEME_DEFAULT
  return t;
}

Theme Theme::from_slots(ThemeMode mode, const std::array<term::Color, kSlotCount>& slots) {
  Theme t;
  t.mode = mode;
  for (size_t i = 0; i < kSlotCount; ++i) t.*kFields[i] = slots[i];
  return t;
}

const term::Color& Theme::slot(size_t n) const { return this->*kFields[n]; }
term::Color& Theme::slot(size_t n) { return this->*kFields[n]; }
std::string_view Theme::slot_name(size_t n) { return kSlotNames[n]; }

std::string_view background_question(std::string_view term) {
  // Under a TERM starting with "screen", the same questions are wrapped in ESC P … ESC \. Both
  // forms ask for the background colour first and then for a status report.
  if (term.starts_with("screen")) return "\x1bP\x1b]11;?\x07\x1b[5n\x1b\\";
  return "\x1b]11;?\x07\x1b[5n";
}

bool background_answer_complete(std::string_view answer) {
  // The status reply: ESC "[" digits "n".
  for (size_t at = answer.find("\x1b["); at != std::string_view::npos; at = answer.find("\x1b[", at + 1)) {
    size_t i = at + 2;
    while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9') ++i;
    // At least one digit must come before "n". The status reply is asked after the colour, so its
    // arrival marks the answer complete whether or not a colour reply came first.
    if (i > at + 2 && i < answer.size() && answer[i] == 'n') return true;
  }
  return false;
}

std::optional<double> luma_of_background_answer(std::string_view answer) {
  // The OSC reply runs from "]" to BEL or ESC "\".
  const size_t start = answer.find(']');
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = answer.find_first_of("\x07\x1b", start);
  if (end == std::string_view::npos) return std::nullopt;
  // An ESC ends the reply only as ESC \; a lone ESC, or one at the very end, fails.
  if (answer[end] == '\x1b' && (end + 1 >= answer.size() || answer[end + 1] != '\\')) return std::nullopt;
  const std::string_view reply = answer.substr(start, end - start);
  constexpr std::string_view kPrefix = "]11;rgb:";
  // Exactly four hex digits per channel are accepted, as in "]11;rgb:ffff/ffff/ffff"; shorter
  // forms fail.
  if (!reply.starts_with(kPrefix) || reply.size() != kPrefix.size() + 14) return std::nullopt;
  unsigned c[3];
  for (int k = 0; k < 3; ++k) {
    const std::string_view part = reply.substr(kPrefix.size() + 5 * k, 4);
    if (!common::is_hex_text(part)) return std::nullopt;
    if (k < 2 && reply[kPrefix.size() + 5 * k + 4] != '/') return std::nullopt;
    // Only the first two hex digits of each channel are kept, which maps 0000..ffff onto 0..255.
    c[k] = *common::hex_digit_value(part[0]) * 16u + *common::hex_digit_value(part[1]);
  }
  return luma(c[0], c[1], c[2]);
}

std::optional<double> luma_of_colorfgbg(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view fields[4];
  size_t count = 0;
  std::string_view rest = *value;
  // At most four fields are split off; a fifth leaves count at 4, which fails just as a single
  // field does.
  while (count < 4) {
    const size_t semi = rest.find(';');
    fields[count++] = rest.substr(0, semi);
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  if (count != 2 && count != 3) return std::nullopt;
  // The last field is the background: "15;0" gives 0 (black, luma 0, dark), while "0;default;15"
  // gives 15 (white, light).
  const std::string_view bg = fields[count - 1];
  if (bg.empty() || bg.size() > 3) return std::nullopt;
  unsigned n = 0;
  for (char ch : bg) {
    if (ch < '0' || ch > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(ch - '0');
  }
  if (n > 255) return std::nullopt;
  unsigned r, g, b;
  xterm_rgb(n, r, g, b);
  return luma(r, g, b);
}

ThemeMode mode_for_luma(std::optional<double> luma) {
  // No measurement means dark; a grey of 200,200,200 has luma 0.78 and also stays dark.
  return luma && *luma > 0.85 ? ThemeMode::Light : ThemeMode::Dark;
}

ThemeMode detect_theme_mode() {
  const std::optional<std::string> term = env("TERM");
  std::optional<double> luma;
  if (term && *term != "dumb") {
    const auto answer = ask_terminal(TerminalQuestion{
        .question = background_question(*term),
        .complete = background_answer_complete,
        .wait = kAnswerWait,
        .wait_is_per_read = true,
        .max_answer = kMaxAnswer,
    });
    // A wait that times out fails the question.
    if (answer && answer->complete) luma = luma_of_background_answer(answer->bytes);
  }
  // COLORFGBG is read only when the terminal gave no usable answer.
  if (!luma) {
    const std::optional<std::string> colorfgbg = env("COLORFGBG");
    if (colorfgbg && !check_utf8(*colorfgbg)) luma = luma_of_colorfgbg(*colorfgbg);
  }
  return mode_for_luma(luma);
}

namespace theme {

const Theme& get() {
  // This fast path skips the lock once a theme is set. The second load under the lock covers a get
  // or offer that set it in the meantime.
  if (const Theme* t = g_current.load(std::memory_order_acquire)) return *t;
  std::lock_guard lock(g_mutex);
  if (const Theme* t = g_current.load(std::memory_order_acquire)) return *t;
  // g_storage is written only while g_current is null and the mutex is held, so a reference handed
  // out earlier keeps seeing an unchanged Theme.
  g_storage = Theme::defaults(detect_theme_mode());
  g_current.store(&g_storage, std::memory_order_release);
  return g_storage;
}

bool offer(const Theme& theme) {
  std::lock_guard lock(g_mutex);
  // An offer after any get or earlier offer is refused with false and leaves the theme as it was.
  if (g_current.load(std::memory_order_acquire) != nullptr) return false;
  g_storage = theme;
  g_current.store(&g_storage, std::memory_order_release);
  return true;
}

bool is_set() { return g_current.load(std::memory_order_acquire) != nullptr; }

}  // namespace theme
}  // namespace ombrel_cli
