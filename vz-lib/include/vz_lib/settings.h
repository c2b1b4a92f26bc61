// The engine user's settings: the configuration they came from, the values
// parsed from it once (identity, fixed timestamps, operation host and user,
// signing), and the random generator new change ids are drawn from.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vz_lib/config.h"
#include "vz_lib/sign_behavior.h"
#include "vz_lib/signature.h"
#include "vz_lib/timestamp.h"

namespace vz_lib::settings {

// The ChaCha20 keystream (20 rounds, 64-bit block counter and nonce both
// starting at zero) read as 32-bit little-endian words in order.
class ChaCha20Rng {
 public:
  explicit ChaCha20Rng(const std::array<uint8_t, 32>& seed);
  // The 32 seed bytes expanded from a 64-bit seed by the PCG32 step, so one
  // number always gives the same sequence.
  static ChaCha20Rng seed_from_u64(uint64_t seed);

  uint32_t next_u32();

 private:
  void refill();
  std::array<uint32_t, 16> state_{};
  std::array<uint32_t, 16> block_{};
  size_t index_ = 16;
};

// What the commit signer needs of the settings.
struct SigningSettings {
  signing::SignBehavior behavior;
  std::string user_email;
  std::optional<std::string> key;
};

struct UserSettingsData {
  std::string user_name;
  std::string user_email;
  std::optional<backend::Timestamp> commit_timestamp;
  std::optional<backend::Timestamp> operation_timestamp;
  std::string operation_hostname;
  std::string operation_username;
  signing::SignBehavior signing_behavior;
  std::optional<std::string> signing_key;
};

// Cheap to copy: copies share the configuration, the parsed data and the
// generator. Everything but the generator is read-only; the generator is
// guarded by a lock held for each draw.
class UserSettings {
 public:
  // Reads, in order, debug.randomness-seed (optional), user.name,
  // user.email, debug.commit-timestamp and debug.operation-timestamp
  // (optional), operation.hostname, operation.username, signing.behavior and
  // signing.key (optional). The first failed lookup is the error.
  static std::expected<UserSettings, config::ConfigGetError> from_config(config::StackedConfig config);

  const config::StackedConfig& config() const { return *config_; }
  const UserSettingsData& data() const { return *data_; }
  const std::string& user_name() const { return data_->user_name; }
  const std::string& user_email() const { return data_->user_email; }
  const std::optional<backend::Timestamp>& commit_timestamp() const { return data_->commit_timestamp; }
  const std::optional<backend::Timestamp>& operation_timestamp() const { return data_->operation_timestamp; }
  const std::string& operation_hostname() const { return data_->operation_hostname; }
  const std::string& operation_username() const { return data_->operation_username; }
  signing::SignBehavior signing_behavior() const { return data_->signing_behavior; }
  const std::optional<std::string>& signing_key() const { return data_->signing_key; }

  // The typed lookup of any other setting.
  template <typename T>
  std::expected<T, config::ConfigGetError> get(std::string_view key) const {
    return config_->get<T>(key);
  }

  // Name and e-mail, at the fixed commit timestamp when set, else now.
  backend::Signature signature() const;
  SigningSettings sign_settings() const;

  // The bytes of a new change id: one generator word per byte, its low 8
  // bits, all drawn under one hold of the lock.
  std::vector<uint8_t> new_change_id_bytes(size_t length) const;
  // Runs `draw` with the generator under its lock.
  template <typename F>
  auto with_rng(F&& draw) const {
    std::lock_guard lock(rng_->mutex);
    return draw(rng_->rng);
  }

 private:
  struct SharedRng {
    explicit SharedRng(ChaCha20Rng r) : rng(std::move(r)) {}
    std::mutex mutex;
    ChaCha20Rng rng;
  };
  UserSettings(std::shared_ptr<const config::StackedConfig> config, std::shared_ptr<const UserSettingsData> data,
               std::shared_ptr<SharedRng> rng)
      : config_(std::move(config)), data_(std::move(data)), rng_(std::move(rng)) {}

  std::shared_ptr<const config::StackedConfig> config_;
  std::shared_ptr<const UserSettingsData> data_;
  std::shared_ptr<SharedRng> rng_;
};

// A TOML string in RFC 3339 form with an offset, or a TOML date-time with
// date, time and offset, as milliseconds and offset minutes. Other values:
// "invalid type: {type name}, expected a date-time".
std::expected<backend::Timestamp, std::string> to_timestamp(const config::ConfigItem& value);

}  // namespace vz_lib::settings
