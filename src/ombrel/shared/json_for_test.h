// Tests of the platform commands write their JSON values as text.
#pragma once

#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/json_reader.h"

namespace ombrel_cli::ombrel {

// The value `text` holds; a text that is not JSON fails the test and gives
// null.
inline nlohmann::json json_of(std::string_view text) {
  auto value = parse_json(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : nlohmann::json();
}

}  // namespace ombrel_cli::ombrel
