/*
 * Tests the path checks, extraction from in-memory ZIPs built by make_zip, mode masking, the entry
 * limit, and downloads from a local HttpServer, including redirects, chunked bodies and size and
 * status failures. The download fixture gives each test a fresh SkillWorld, with
 * OMBREL_SKILL_ARCHIVE_URL pointing at the server. As used here, tree_of maps each relative name
 * to its content and mode. Failure cases compare the whole skills tree before and after, to show
 * that the installed copy and its parent are untouched.
 */
#include "command/skill/skill_download.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "command/skill/skill_commands.h"
#include "command/skill/skill_world_for_test.h"
#include "support/http_server.h"
#include "support/zip_writer.h"

namespace ombrel_cli::skill {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::ZipEntry;

// Its frontmatter carries metadata.version "9.9.9", which validate_staged_skill reads. The install
// tests expect that version back.
const char* const kSkillMd = "---\nname: ombrel-cli\nmetadata:\n  version: \"9.9.9\"\n---\nbody\n";

TEST(SkillExtract, Names) {
  using V = std::optional<std::vector<std::string>>;
  // Empty parts and a "." after a real name are dropped, while a leading "./" is refused on the
  // next line.
  EXPECT_EQ(normal_components("a//b/./c/"), V({"a", "b", "c"}));
  EXPECT_EQ(normal_components("./a"), std::nullopt);
  EXPECT_EQ(normal_components("/a"), std::nullopt);
  EXPECT_EQ(normal_components("a/../b"), std::nullopt);
  // enclosed_name accepts this name because its depth never drops below zero, but
  // normal_components refuses it. That is why the extraction case reports "unsupported" rather
  // than "unsafe".
  EXPECT_EQ(enclosed_name("a/../b"), "a/../b");
  EXPECT_EQ(enclosed_name("../evil"), std::nullopt);
  EXPECT_EQ(enclosed_name("a/../../b"), std::nullopt);
  EXPECT_EQ(enclosed_name("/etc/passwd"), std::nullopt);
}

// An entry's optional third field is its Unix mode. files lists every name under staged,
// directories included, in tree_of's order.
struct ExtractCase {
  const char* name;
  std::vector<ZipEntry> entries;
  const char* error;  // nullptr: success
  std::vector<std::string> files;
};

TEST(SkillExtract, Archives) {
  // The cases show that entries outside the prefix are ignored, including a vendored deeper copy
  // and a symbolic link elsewhere, while any bad name anywhere fails the whole archive.
  const ExtractCase cases[] = {
      {"prefix below a top folder",
       {{"p/README.md", "r"},
        {"p/skills/ombrel-cli/", "", 040755},
        {"p/skills/ombrel-cli/SKILL.md", kSkillMd},
        {"p/skills/ombrel-cli/references/workflows.md", "w"}},
       nullptr,
       {"SKILL.md", "references", "references/workflows.md"}},
      {"the shortest prefix wins",
       {{"vendor/x/skills/ombrel-cli/SKILL.md", "vendored"}, {"skills/ombrel-cli/SKILL.md", kSkillMd}},
       nullptr,
       {"SKILL.md"}},
      {"unsafe anywhere", {{"skills/ombrel-cli/SKILL.md", kSkillMd}, {"../evil", "x"}},
       "Ombrel skills archive contains an unsafe path: ../evil", {}},
      {"unsupported", {{"skills/ombrel-cli/SKILL.md", kSkillMd}, {"a/../b", "x"}},
       "Ombrel skills archive contains an unsupported path: a/../b", {}},
      {"symlink inside", {{"skills/ombrel-cli/SKILL.md", kSkillMd}, {"skills/ombrel-cli/l", "/etc", 0120777}},
       "Ombrel skills archive contains an unsupported symlink: skills/ombrel-cli/l", {}},
      {"symlink outside ignored", {{"other/l", "/etc", 0120777}, {"skills/ombrel-cli/SKILL.md", kSkillMd}},
       nullptr, {"SKILL.md"}},
      {"directories only", {{"skills/ombrel-cli/", "", 040755}, {"skills/ombrel-cli/refs/", "", 040755}},
       "Ombrel skills archive does not contain skills/ombrel-cli", {}},
      {"no skill", {{"README.md", "r"}}, "Ombrel skills archive does not contain skills/ombrel-cli", {}},
  };
  for (const ExtractCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh world per case keeps one case's staged directory from leaking into the next.
    SkillWorld world;
    const fs::path staged = world.work() / "staged";
    auto r = extract_latest_skill(make_zip(c.entries), staged);
    if (c.error) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::string> files;
    for (const auto& [name, entry] : tree_of(staged)) files.push_back(name);
    EXPECT_EQ(files, c.files);
  }
}

TEST(SkillExtract, ModesAreMaskedAndNotAZipIsRefused) {
  SkillWorld world;
  ::umask(027);
  auto r = extract_latest_skill(make_zip({{"skills/ombrel-cli/SKILL.md", kSkillMd, 0104777},
                                          {"skills/ombrel-cli/run", "#!", 0100755}}),
                                world.work() / "s");
  ::umask(022);
  ASSERT_TRUE(r) << r.error().message();
  // 0104777 & 0777 & ~027 = 0750, which drops the setuid bit. 0100755 under the same mask also
  // gives 0750.
  EXPECT_EQ(tree_of(world.work() / "s")["SKILL.md"].second, 0750u);
  EXPECT_EQ(tree_of(world.work() / "s")["run"].second, 0750u);
  // These bytes fail in zip_open_from_source, before any entry is read.
  auto bad = extract_latest_skill("not a zip", world.work() / "t");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("failed to open Ombrel skills archive: ")) << bad.error().message();
}

TEST(SkillExtract, TooManyEntries) {
  std::vector<ZipEntry> entries{{"skills/ombrel-cli/SKILL.md", kSkillMd}};
  // SKILL.md plus 10000 files gives 10001 entries, one over kMaxExtractedEntries, so the last
  // take_entry fails.
  for (size_t i = 0; i < kMaxExtractedEntries; ++i) entries.push_back({"skills/ombrel-cli/f" + std::to_string(i), ""});
  SkillWorld world;
  auto r = extract_latest_skill(make_zip(entries), world.work() / "s");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Ombrel skills archive is too large to extract");
}

class SkillDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    world_ = std::make_unique<SkillWorld>();
    world_->set("OMBREL_SKILL_ARCHIVE_URL", server_.base_url() + "/main.zip");
  }
  fs::path target() const { return world_->work() / ".agents/skills/ombrel-cli/SKILL.md"; }
  void install_old() {
    fs::create_directories(target().parent_path());
    // This old copy has version 1.0, and the successful install must replace it.
    std::ofstream(target()) << "---\nmetadata:\n  version: 1.0\n";
  }
  testing::HttpServer server_;
  std::unique_ptr<SkillWorld> world_;
};

TEST_F(SkillDownload, InstallsTheLatestOverTheOldCopy) {
  install_old();
  server_.answer("GET", "/main.zip",
                 testing::HttpResponse{200, {}, make_zip({{"p/skills/ombrel-cli/SKILL.md", kSkillMd}})});
  auto installed = install_latest_at(target(), true);
  ASSERT_TRUE(installed) << installed.error().message();
  EXPECT_EQ(installed->version, "9.9.9");
  EXPECT_EQ(tree_of(target().parent_path())["SKILL.md"].first, kSkillMd);
  // After success, no staging directory may remain beside the skill.
  EXPECT_TRUE(staging_leftovers(target().parent_path().parent_path()).empty());
}

TEST_F(SkillDownload, RedirectsAndChunkedBodies) {
  const std::string zip = make_zip({{"skills/ombrel-cli/SKILL.md", kSkillMd}});
  // The relative Location must be resolved against the first URL and followed within the redirect
  // limit.
  server_.answer("GET", "/main.zip", testing::HttpResponse{302, {{"Location", "/moved.zip"}}, ""});
  // The body is sent as a 5-byte chunk and then the rest, with sizes in hex. The reassembled bytes
  // must equal the original archive.
  server_.answer("GET", "/moved.zip",
                 testing::HttpResponse{200, {{"Transfer-Encoding", "chunked"}}, "5\r\n" + zip.substr(0, 5) + "\r\n" +
                                                                                    fmt::format("{:x}", zip.size() - 5) + "\r\n" +
                                                                                    zip.substr(5) + "\r\n0\r\n\r\n"});
  auto bytes = download_latest_archive();
  ASSERT_TRUE(bytes) << bytes.error().message();
  EXPECT_EQ(*bytes, zip);
}

struct FailureCase {
  const char* name;
  testing::HttpResponse response;
  const char* error;
};

TEST_F(SkillDownload, FailuresLeaveTheInstalledSkillAlone) {
  // A body of exactly kMaxSkillArchiveBytes passes the download, so its failure must come from
  // opening the ZIP. This shows the limit is inclusive.
  std::string exact(kMaxSkillArchiveBytes, 'z');
  const FailureCase cases[] = {
      {"404", testing::HttpResponse::text("nope", 404), "failed to download Ombrel CLI skill: HTTP 404"},
      {"one byte over", testing::HttpResponse{200, {}, std::string(kMaxSkillArchiveBytes + 1, 'z')},
       "failed to download Ombrel CLI skill: archive exceeds 50 MiB"},
      {"declared larger", testing::HttpResponse{200, {{"Content-Length", "99999999999"}}, ""},
       "failed to download Ombrel CLI skill: archive exceeds 50 MiB"},
      {"exactly the limit, not a zip", testing::HttpResponse{200, {}, exact}, "failed to open Ombrel skills archive: "},
  };
  install_old();
  const auto before = tree_of(target().parent_path().parent_path());
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.answer("GET", "/main.zip", c.response);
    auto r = install_latest_at(target(), true);
    ASSERT_FALSE(r);
    if (c.error) {
      EXPECT_TRUE(r.error().message().starts_with(c.error)) << r.error().message();
    }
    // Each failure must leave the old SKILL.md and its surroundings exactly as they were, with no
    // staging leftovers.
    EXPECT_EQ(tree_of(target().parent_path().parent_path()), before);
  }
}

}  // namespace
}  // namespace ombrel_cli::skill

namespace ombrel_cli::skill {
namespace {

TEST_F(SkillDownload, LatestSkillReplacesTheExistingCopyElseTheGlobalOne) {
  server_.answer("GET", "/main.zip",
                 testing::HttpResponse{200, {}, make_zip({{"skills/ombrel-cli/SKILL.md", kSkillMd}})});
  const fs::path repo_copy = world_->work() / ".claude/skills/ombrel-cli/SKILL.md";
  fs::create_directories(repo_copy.parent_path());
  std::ofstream(repo_copy) << "old";
  // The test expects an existing repository copy under .claude to be replaced in place, without
  // creating anything under the home directory.
  auto replaced = ensure_for_agent(AgentProviderType::ClaudeCli, true);
  ASSERT_TRUE(replaced) << replaced.error().message();
  EXPECT_EQ(replaced->path, repo_copy);
  EXPECT_EQ(replaced->version, "9.9.9");
  EXPECT_FALSE(fs::exists(world_->home() / ".claude"));

  // With no repository copy for Codex, the test expects the skill to go to the global location
  // under the home directory.
  auto global = ensure_for_agent(AgentProviderType::CodexCli, true);
  ASSERT_TRUE(global) << global.error().message();
  EXPECT_EQ(global->path, world_->home() / ".codex/skills/ombrel-cli/SKILL.md");
}

}  // namespace
}  // namespace ombrel_cli::skill
