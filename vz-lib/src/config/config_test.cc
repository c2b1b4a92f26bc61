/*
 * Checks the default layer's key order and typed lookups, then checks layer stacking with merging
 * and shadowing, key quoting, written order under implicit tables, enum and integer decoding,
 * parse errors, and RFC 3339 text for dates and times.
 */
#include "vz_lib/config.h"

#include <gtest/gtest.h>

namespace vz_lib::config {
namespace {

// Parses the text as a default-source layer, and any parse failure is reported through EXPECT_TRUE
// with its message.
ConfigLayerHandle layer(std::string_view text) {
  auto parsed = ConfigLayer::parse(ConfigSource::kDefault, text);
  EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message());
  return std::make_shared<const ConfigLayer>(std::move(*parsed));
}

std::vector<std::string> keys_of(const ConfigItem& item) { return item.keys(); }

// The default layer is a single shared vector with no path, and its tables and keys appear in the
// order the built-in text writes them.
TEST(DefaultLayerTest, TablesAndKeysInWrittenOrder) {
  const auto& layers = default_config_layers();
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(&layers, &default_config_layers());
  EXPECT_FALSE(layers[0]->path.has_value());
  const ConfigItem& root = layers[0]->data;
  EXPECT_EQ(keys_of(root), (std::vector<std::string>{"debug", "fsmonitor", "git", "merge", "operation", "signing",
                                                    "ui", "user", "working-copy", "experimental"}));
  EXPECT_TRUE(root.get("debug")->keys().empty());
  EXPECT_EQ(keys_of(*root.get("git")), (std::vector<std::string>{"abandon-unreachable-commits", "executable-path",
                                                                "record-synthetic-predecessors",
                                                                "write-change-id-header"}));
  EXPECT_EQ(keys_of(*root.get("signing")), (std::vector<std::string>{"backend", "behavior", "backends"}));
  EXPECT_EQ(keys_of(*root.get("signing")->get("backends")), (std::vector<std::string>{"gpg", "gpgsm", "ssh"}));
  EXPECT_EQ(keys_of(*root.get("user")), (std::vector<std::string>{"email", "name"}));
  EXPECT_EQ(keys_of(*root.get("fsmonitor")), (std::vector<std::string>{"backend", "watchman"}));
}

TEST(DefaultLayerTest, TypedLookups) {
  const StackedConfig config = StackedConfig::with_defaults();
  EXPECT_EQ(config.get<std::string>("user.name").value(), "");
  EXPECT_EQ(config.get<std::string>("merge.same-change").value(), "accept");
  EXPECT_EQ(config.get<std::string>("signing.backends.ssh.program").value(), "ssh-keygen");
  EXPECT_EQ(config.get<bool>("git.write-change-id-header").value(), true);
  EXPECT_EQ(config.get<bool>("fsmonitor.watchman.register-snapshot-trigger").value(), false);
  EXPECT_EQ(config.get<bool>("experimental.record-predecessors-in-commit").value(), true);
  EXPECT_EQ(config.get<std::filesystem::path>("git.executable-path").value(), "git");

  // user.name.first is not found because its path runs through the string user.name, which hides
  // that path.
  for (const char* missing : {"signing.key", "debug.randomness-seed", "user.name.first"}) {
    auto r = config.get<std::string>(missing);
    ASSERT_FALSE(r.has_value()) << missing;
    EXPECT_EQ(r.error().kind, ConfigGetError::Kind::kNotFound);
    EXPECT_EQ(r.error().message(), std::string("Value not found for ") + missing);
  }
  // get_optional gives an empty optional for a missing key but no result at all for a wrong type.
  EXPECT_EQ(config.get_optional<std::string>("signing.key").value(), std::nullopt);

  auto wrong = config.get<bool>("user.name");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().kind, ConfigGetError::Kind::kType);
  EXPECT_EQ(wrong.error().message(), "Invalid type or value for user.name");
  EXPECT_EQ(wrong.error().source()->message(), "invalid type: string, expected a boolean");
  EXPECT_FALSE(wrong.error().source_path.has_value());
  EXPECT_FALSE(config.get_optional<bool>("user.name").has_value());

  // The item handed to the decoder comes back as an inline table, with the backends in written
  // order.
  auto backends = config.get_value_with<ConfigItem>(
      "signing.backends", [](const ConfigItem& v) -> std::expected<ConfigItem, std::string> { return v; });
  ASSERT_TRUE(backends.has_value());
  EXPECT_EQ(backends->kind(), ConfigItem::Kind::kInlineTable);
  EXPECT_EQ(keys_of(*backends), (std::vector<std::string>{"gpg", "gpgsm", "ssh"}));
}

// Resolves `key` directly through get_merged_item. It also stores the source layer index when
// `layer` is given.
ConfigItem item_at(const StackedConfig& c, std::string_view key, size_t* layer = nullptr) {
  auto name = ConfigNamePathBuf::parse(key).value();
  auto found = get_merged_item(c.layers(), name);
  EXPECT_TRUE(found.has_value()) << key;
  if (layer) *layer = found->second;
  return found->first;
}

TEST(StackedConfigTest, TablesMergeFromTheLowestLayerUp) {
  const StackedConfig c({layer("[a]\nx = 1\ny = 2\n"), layer("[a]\ny = 3\nz = 4\n")});
  // The value 9 is a sentinel, so the test shows the index really was written. The merged table
  // reports layer 1, the highest table, while a.x reports layer 0, where x was set.
  size_t index = 9;
  const ConfigItem a = item_at(c, "a", &index);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(a.get("y")->as_integer(), 3);
  EXPECT_EQ(item_at(c, "a.x", &index).as_integer(), 1);
  EXPECT_EQ(index, 0u);
}

// A value above a table replaces it and hides a.x. A table above a value wins, because the scan
// stops at the lower value after collecting the table.
TEST(StackedConfigTest, PlainValuesShadow) {
  const StackedConfig value_over_table({layer("[a]\nx = 1\n"), layer("a = 5\n")});
  EXPECT_EQ(item_at(value_over_table, "a").as_integer(), 5);
  EXPECT_FALSE(get_merged_item(value_over_table.layers(), ConfigNamePathBuf::parse("a.x").value()));

  const StackedConfig table_over_value({layer("a = 5\n"), layer("[a]\nx = 1\n")});
  const ConfigItem a = item_at(table_over_value, "a");
  EXPECT_TRUE(a.is_table_like());
  EXPECT_EQ(keys_of(a), std::vector<std::string>{"x"});

  // A path through a value in the middle layer hides the bottom layer but
  // not the tables above it.
  const StackedConfig three({layer("[a.b]\nx = 1\n"), layer("a = 1\n"), layer("[a.b]\ny = 2\n")});
  EXPECT_EQ(keys_of(item_at(three, "a.b")), std::vector<std::string>{"y"});
}

TEST(StackedConfigTest, InlineTablesAndArrays) {
  const StackedConfig inline_over_table({layer("[a]\nx = 1\n"), layer("a = { y = 2 }\n")});
  const ConfigItem a = item_at(inline_over_table, "a");
  // The merged result keeps the kind of the lowest table, whichever form the upper one used.
  EXPECT_EQ(a.kind(), ConfigItem::Kind::kTable);  // the lower item keeps its form
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"x", "y"}));

  const StackedConfig table_over_inline({layer("a = { x = 1 }\n"), layer("[a]\ny = 2\n")});
  const ConfigItem b = item_at(table_over_inline, "a");
  EXPECT_EQ(b.kind(), ConfigItem::Kind::kInlineTable);
  EXPECT_EQ(keys_of(b), (std::vector<std::string>{"x", "y"}));

  const StackedConfig arrays({layer("a = [1, 2, 3]\n"), layer("a = [4]\n")});
  const ConfigItem arr = item_at(arrays, "a");
  ASSERT_EQ(arr.elements().size(), 1u);
  EXPECT_EQ(arr.elements()[0].as_integer(), 4);

  // [[t]] headers make an array of tables, which is not table-like, and to_value turns it into a
  // plain array.
  auto aot = layer("[[t]]\nk = 1\n[[t]]\nk = 2\n");
  EXPECT_EQ(aot->data.get("t")->kind(), ConfigItem::Kind::kArrayOfTables);
  EXPECT_FALSE(aot->data.get("t")->is_table_like());
  EXPECT_EQ(aot->data.get("t")->to_value().kind(), ConfigItem::Kind::kArray);
}

// Keys may be given quoted with either quote style and spaced. Messages show them in display form,
// with the part a.b quoted as "a.b".
TEST(StackedConfigTest, KeysThatAreNotBareAreQuoted) {
  const StackedConfig c({layer("[\"a.b\"]\nc = true\n")});
  EXPECT_EQ(c.get<bool>("\"a.b\".c").value(), true);
  auto missing = c.get<bool>("\"a.b\".d");
  EXPECT_EQ(missing.error().message(), "Value not found for \"a.b\".d");
  auto wrong = c.get<std::string>(" 'a.b' . c ");
  EXPECT_EQ(wrong.error().message(), "Invalid type or value for \"a.b\".c");
  EXPECT_FALSE(ConfigNamePathBuf::parse("a..b").has_value());
  EXPECT_FALSE(ConfigNamePathBuf::parse("").has_value());
  EXPECT_EQ(ConfigNamePathBuf::parse("\"x\\u00e9\"").value().display(), "\"x\xc3\xa9\"");
}

// Table b sorts before a because its child table c was written first. Inside b, the implicit c
// also comes before p.
TEST(StackedConfigTest, WrittenOrderSurvivesImplicitTables) {
  auto l = layer("z = 1\n[b.c]\nq = 1\n[a]\nk = 1\n[b]\np = 2\n");
  EXPECT_EQ(keys_of(l->data), (std::vector<std::string>{"z", "b", "a"}));
  EXPECT_EQ(keys_of(*l->data.get("b")), (std::vector<std::string>{"c", "p"}));
}

// "own" is index 2 and { force = {} } is index 3. "OWN" fails because matching is case-sensitive,
// and an integer is a type error.
TEST(ConfigDecodeTest, EnumerationsAndIntegers) {
  static constexpr std::string_view kWords[] = {"drop", "keep", "own", "force"};
  const StackedConfig c({layer("a = \"own\"\nb = \"OWN\"\nc = { force = {} }\nd = 3\nn = -1\nu = 7\n")});
  auto decode = [](const ConfigItem& v) { return decode_enum_index(v, kWords); };
  EXPECT_EQ(c.get_value_with<size_t>("a", decode).value(), 2u);
  EXPECT_EQ(c.get_value_with<size_t>("c", decode).value(), 3u);
  auto bad = c.get_value_with<size_t>("b", decode);
  EXPECT_EQ(bad.error().source()->message(), "unknown variant `OWN`, expected one of `drop`, `keep`, `own`, `force`");
  EXPECT_EQ(c.get_value_with<size_t>("d", decode).error().kind, ConfigGetError::Kind::kType);
  EXPECT_EQ(c.get<uint64_t>("u").value(), 7u);
  EXPECT_EQ(c.get<uint64_t>("n").error().source()->message(), "invalid value: integer `-1`, expected u64");
  EXPECT_EQ(c.get<int64_t>("n").value(), -1);
}

// A missing value and a duplicate key both come back as error values rather than exceptions.
TEST(ConfigLayerTest, ParseErrorsAreValues) {
  auto bad = ConfigLayer::parse(ConfigSource::kDefault, "a = \n");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ConfigLoadError::Kind::kParse);
  EXPECT_NE(bad.error().message().find("line 1"), std::string::npos) << bad.error().message();
  auto dup = ConfigLayer::parse(ConfigSource::kDefault, "a = 1\na = 2\n");
  EXPECT_FALSE(dup.has_value());
}

// The texts cover a fractional offset date-time, a local date-time, a local date, a local time,
// and a Z offset.
TEST(TomlDateTimeTest, Rfc3339Text) {
  auto l = layer("a = 2001-02-03T04:05:06.789-05:30\nb = 2001-02-03T04:05:06\nc = 2001-02-03\nd = 04:05:06\n"
                 "e = 2001-02-03T04:05:06Z\n");
  EXPECT_EQ(l->data.get("a")->as_date_time()->to_rfc3339(), "2001-02-03T04:05:06.789-05:30");
  EXPECT_EQ(l->data.get("b")->as_date_time()->to_rfc3339(), "2001-02-03T04:05:06");
  EXPECT_EQ(l->data.get("c")->as_date_time()->to_rfc3339(), "2001-02-03");
  EXPECT_EQ(l->data.get("d")->as_date_time()->to_rfc3339(), "04:05:06");
  EXPECT_EQ(l->data.get("e")->as_date_time()->to_rfc3339(), "2001-02-03T04:05:06Z");
}

}  // namespace
}  // namespace vz_lib::config
