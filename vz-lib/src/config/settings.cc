/*
 * Builds user settings from a stacked configuration and supplies random bytes for change ids.
 * UserSettings::from_config reads each key in a fixed order and stops at the first error. It
 * parses timestamps through to_timestamp and its RFC 3339 parser. It seeds a ChaCha20 generator
 * from a configured integer or from operating-system randomness, then moves it into a shared
 * holder that new_change_id_bytes reaches through with_rng. ChaCha20Rng hands out one 16-word
 * block at a time and refills it when the block runs out, bumping its block counter.
 */
#include "vz_lib/settings.h"

#include <bit>
#include <cstring>

#include <fmt/format.h>

#include "common/calendar.h"
#include "util/os_random.h"

namespace vz_lib::settings {
namespace {

constexpr uint64_t kPcgMultiplier = 6364136223846793005ULL;
constexpr uint64_t kPcgIncrement = 11634580027462260723ULL;

// Applies four add-xor-rotate steps to words a, b, c and d in place, rotating by 16, 12, 8 and 7.
void quarter_round(std::array<uint32_t, 16>& x, int a, int b, int c, int d) {
  x[a] += x[b], x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d], x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b], x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d], x[b] = std::rotl(x[b] ^ x[c], 7);
}

// Reads the bytes little-endian whatever the host order: 01 02 03 04 gives 0x04030201.
uint32_t load_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// --- RFC 3339 ------------------------------------------------------------------

class Rfc3339Parser {
 public:
  explicit Rfc3339Parser(std::string_view s) : s_(s) {}

  // Syntax is checked left to right and ranges only after the whole text matched, so malformed
  // text reports a syntax error first. A zone designator is required, so text ending after the
  // seconds fails.
  std::expected<backend::Timestamp, std::string> parse() {
    int year, month, day, hour, minute, second;
    if (!digits(4, year) || !expect('-') || !digits(2, month) || !expect('-') || !digits(2, day)) return fail();
    if (pos_ >= s_.size()) return std::unexpected(std::string("premature end of input"));
    if (s_[pos_] != 'T' && s_[pos_] != 't' && s_[pos_] != ' ') return invalid();
    ++pos_;
    if (!digits(2, hour) || !expect(':') || !digits(2, minute) || !expect(':') || !digits(2, second)) return fail();
    int64_t millis = 0;
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      const size_t start = pos_;
      // Fraction digits weigh 100, 10, 1 and then 0, truncating to milliseconds: .5 gives 500,
      // .789 gives 789, .78912 still 789.
      int64_t scale = 100;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
        millis += (s_[pos_] - '0') * scale;
        scale /= 10;
        ++pos_;
      }
      if (pos_ == start) return fail();
    }
    if (pos_ >= s_.size()) return std::unexpected(std::string("premature end of input"));
    int offset_seconds = 0;
    const char z = s_[pos_];
    if (z == 'Z' || z == 'z') {
      ++pos_;
    } else if (z == '+' || z == '-') {
      ++pos_;
      int oh, om;
      if (!digits(2, oh) || !expect(':') || !digits(2, om)) return fail();
      if (oh > 23 || om > 59) return std::unexpected(std::string("input is out of range"));
      // Signed seconds east of UTC: -05:30 gives -19800.
      offset_seconds = (oh * 3600 + om * 60) * (z == '-' ? -1 : 1);
    } else {
      return invalid();
    }
    if (pos_ != s_.size()) return std::unexpected(std::string("trailing input"));
    if (month < 1 || month > 12 || day < 1 || day > static_cast<int>(common::calendar::days_in_month(year, static_cast<unsigned>(month))) || hour > 23 || minute > 59 ||
        second > 60) {
      return std::unexpected(std::string("input is out of range"));
    }
    // A leap second is read as the last second of its minute.
    const int64_t secs = common::calendar::days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 + minute * 60 +
                         std::min(second, 59) - offset_seconds;
    // Subtracting the offset yields UTC: 04:05:06 at -05:30 is 09:35:06Z. The offset is kept in
    // minutes, -330 here, and the division is exact.
    return backend::Timestamp{backend::MillisSinceEpoch{secs * 1000 + millis}, offset_seconds / 60};
  }

 private:
  // Reads exactly n digits. On failure pos_ stays at the offending position, so fail() can tell
  // end of input from a wrong character.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i, ++pos_) {
      if (pos_ >= s_.size() || s_[pos_] < '0' || s_[pos_] > '9') return false;
      out = out * 10 + (s_[pos_] - '0');
    }
    return true;
  }
  bool expect(char c) {
    if (pos_ >= s_.size() || s_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  std::unexpected<std::string> invalid() const { return std::unexpected(std::string("input contains invalid characters")); }
  std::unexpected<std::string> fail() const {
    if (pos_ >= s_.size()) return std::unexpected(std::string("premature end of input"));
    return invalid();
  }

  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

// --- Generator -----------------------------------------------------------------

ChaCha20Rng::ChaCha20Rng(const std::array<uint8_t, 32>& seed) {
  // Words 0-3 are the fixed ChaCha20 constants. Words 4-11 are the key, taken as eight
  // little-endian words.
  state_[0] = 0x61707865, state_[1] = 0x3320646e, state_[2] = 0x79622d32, state_[3] = 0x6b206574;
  for (int i = 0; i < 8; ++i) state_[4 + i] = load_le32(seed.data() + 4 * i);
  // Words 12-13: the 64-bit block counter; 14-15: the nonce. All zero.
}

// For each of eight key words, advances a 64-bit linear congruential state and derives 32 bits by
// xorshift, truncation and rotation by the state's top five bits. Equal inputs therefore give
// equal streams.
ChaCha20Rng ChaCha20Rng::seed_from_u64(uint64_t state) {
  std::array<uint8_t, 32> seed{};
  for (int i = 0; i < 8; ++i) {
    state = state * kPcgMultiplier + kPcgIncrement;
    const auto x = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const uint32_t word = std::rotr(x, static_cast<int>(state >> 59));
    for (int b = 0; b < 4; ++b) seed[4 * i + b] = static_cast<uint8_t>(word >> (8 * b));
  }
  return ChaCha20Rng(seed);
}

void ChaCha20Rng::refill() {
  std::array<uint32_t, 16> x = state_;
  // Each iteration is a column round plus a diagonal round, twenty rounds in all.
  for (int round = 0; round < 10; ++round) {
    quarter_round(x, 0, 4, 8, 12), quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14), quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15), quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13), quarter_round(x, 3, 4, 9, 14);
  }
  for (int i = 0; i < 16; ++i) block_[i] = x[i] + state_[i];
  // Words 12 and 13 form a 64-bit counter that carries into word 13 when word 12 wraps to 0.
  if (++state_[12] == 0) ++state_[13];
  index_ = 0;
}

// Each block yields 16 words before the next refill.
uint32_t ChaCha20Rng::next_u32() {
  if (index_ >= block_.size()) refill();
  return block_[index_++];
}

// --- Settings --------------------------------------------------------------------

std::expected<backend::Timestamp, std::string> to_timestamp(const config::ConfigItem& value) {
  // A TOML date-time is rendered as RFC 3339 text and goes through the same parser as a string.
  // Any other type gets a type-error text.
  if (const std::string* s = value.as_string()) return Rfc3339Parser(*s).parse();
  if (const config::TomlDateTime* dt = value.as_date_time()) return Rfc3339Parser(dt->to_rfc3339()).parse();
  return std::unexpected(config::invalid_type_text(value, "a date-time"));
}

std::expected<UserSettings, config::ConfigGetError> UserSettings::from_config(config::StackedConfig config) {
  // A present but invalid seed is an error rather than a fallback to OS randomness.
  auto seed = config.get_optional<uint64_t>("debug.randomness-seed");
  if (!seed) return std::unexpected(std::move(seed.error()));
  std::optional<ChaCha20Rng> rng;
  if (*seed) {
    rng = ChaCha20Rng::seed_from_u64(**seed);
  } else {
    std::array<uint8_t, 32> bytes{};
    if (!fill_os_random(std::as_writable_bytes(std::span(bytes)))) {
      // getrandom does not fail for 32 bytes on any supported kernel; fall
      // back to the clock rather than a fixed stream.
      const auto now = backend::Timestamp::now().timestamp.value;
      // On fallback only the clock's eight bytes fill the key; the other 24 stay zero.
      std::memcpy(bytes.data(), &now, sizeof now);
    }
    rng.emplace(bytes);
  }

  auto data = std::make_shared<UserSettingsData>();
  // Any error, including not found, is returned.
  auto text = [&](const char* key, std::string& out) -> std::optional<config::ConfigGetError> {
    auto v = config.get<std::string>(key);
    if (!v) return std::move(v.error());
    out = std::move(*v);
    return std::nullopt;
  };
  // A missing key leaves out unset, but a value that fails to parse is an error.
  auto timestamp = [&](const char* key,
                       std::optional<backend::Timestamp>& out) -> std::optional<config::ConfigGetError> {
    auto v = config.get_value_with<backend::Timestamp>(key, to_timestamp);
    if (v) {
      out = *v;
    } else if (v.error().kind != config::ConfigGetError::Kind::kNotFound) {
      return std::move(v.error());
    }
    return std::nullopt;
  };
  // The first failure in this order is returned, so an empty configuration reports user.name.
  if (auto e = text("user.name", data->user_name)) return std::unexpected(std::move(*e));
  if (auto e = text("user.email", data->user_email)) return std::unexpected(std::move(*e));
  if (auto e = timestamp("debug.commit-timestamp", data->commit_timestamp)) return std::unexpected(std::move(*e));
  if (auto e = timestamp("debug.operation-timestamp", data->operation_timestamp)) {
    return std::unexpected(std::move(*e));
  }
  if (auto e = text("operation.hostname", data->operation_hostname)) return std::unexpected(std::move(*e));
  if (auto e = text("operation.username", data->operation_username)) return std::unexpected(std::move(*e));
  auto behavior = config.get<signing::SignBehavior>("signing.behavior");
  if (!behavior) return std::unexpected(std::move(behavior.error()));
  data->signing_behavior = *behavior;
  auto key = config.get_optional<std::string>("signing.key");
  if (!key) return std::unexpected(std::move(key.error()));
  data->signing_key = std::move(*key);

  // Both seeding branches set rng, so the dereference is valid.
  return UserSettings(std::make_shared<const config::StackedConfig>(std::move(config)), std::move(data),
                      std::make_shared<SharedRng>(std::move(*rng)));
}

// value_or calls now() on every call, so without a configured commit timestamp two signatures may
// differ.
backend::Signature UserSettings::signature() const {
  return backend::Signature{data_->user_name, data_->user_email,
                            data_->commit_timestamp.value_or(backend::Timestamp::now())};
}

SigningSettings UserSettings::sign_settings() const {
  return SigningSettings{data_->signing_behavior, data_->user_email, data_->signing_key};
}

// Each byte is the low eight bits of a fresh 32-bit word, so 16 bytes consume one whole block.
std::vector<uint8_t> UserSettings::new_change_id_bytes(size_t length) const {
  return with_rng([&](ChaCha20Rng& rng) {
    std::vector<uint8_t> bytes(length);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng.next_u32());
    return bytes;
  });
}

}  // namespace vz_lib::settings
