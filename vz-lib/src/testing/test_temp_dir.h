// A fresh directory for one test, removed with everything in it afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace vz_lib::testing {

class TestTempDir {
 public:
  TestTempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vz-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TestTempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TestTempDir(const TestTempDir&) = delete;
  TestTempDir& operator=(const TestTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vz_lib::testing
