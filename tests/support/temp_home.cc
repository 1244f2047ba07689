#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/config/home.h"

namespace korvel::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempHome::SetUp() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-home-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  home_ = tmpl;
  config::testing::set_test_home(home_);
}

void TempHome::TearDown() {
  config::testing::set_test_home(std::nullopt);
  std::error_code ec;
  std::filesystem::remove_all(home_, ec);
}

std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_text_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace korvel::test
