// User settings for tests: the built-in default layer with one more layer
// of TOML text on top.
#pragma once

#include <memory>
#include <string_view>

#include "vz_lib/config.h"
#include "vz_lib/settings.h"

namespace vz_lib::testing {

inline settings::UserSettings settings_with(std::string_view toml) {
  auto layers = config::default_config_layers();
  auto layer = config::ConfigLayer::parse(config::ConfigSource::kDefault, toml);
  layers.push_back(std::make_shared<const config::ConfigLayer>(std::move(*layer)));
  return *settings::UserSettings::from_config(config::StackedConfig(std::move(layers)));
}

}  // namespace vz_lib::testing
