#include "support/temp_home.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvel::test {

namespace {

void remove_dir(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

// Every TempDir of a test process is made inside one scratch folder, which
// the process that made the folder removes when it exits. A death test's
// child is a fresh run of the binary that inherits the variable: it makes
// its directories inside its parent's folder, since it ends inside the test
// (exit, _Exit) past every destructor, and the parent clears up after it.
constexpr const char* kScratchVar = "KORVEL_TEST_SCRATCH";

const std::filesystem::path& scratch_root() {
  // Never destroyed: the exit handler below still needs it.
  static const std::filesystem::path* root = [] {
    if (const char* inherited = std::getenv(kScratchVar); inherited != nullptr && *inherited != '\0') {
      return new std::filesystem::path(inherited);
    }
    std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr || ::setenv(kScratchVar, tmpl.c_str(), 1) != 0) std::abort();
    auto* made = new std::filesystem::path(tmpl);
    std::atexit([] { remove_dir(*root); });
    return made;
  }();
  return *root;
}

// Made before main, so that the variable is set before any death test
// starts a child.
[[maybe_unused]] const bool kScratchReady = !scratch_root().empty();

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (scratch_root() / "dir-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
}

TempDir::~TempDir() { remove_dir(path_); }

namespace {
// Names the current test's home for a death test's child: the child is a
// fresh run of the same test, and works in its parent's home so the parent
// can read what it left there.
constexpr const char* kInheritedHomeVar = "KORVEL_TEST_INHERITED_HOME";

std::filesystem::path make_home() {
  if (const char* inherited = std::getenv(kInheritedHomeVar); inherited != nullptr && *inherited != '\0') {
    return inherited;
  }
  // Inside the scratch folder: a test that ends early leaves nothing behind.
  std::string tmpl = (scratch_root() / "home-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr || ::setenv(kInheritedHomeVar, tmpl.c_str(), 1) != 0) std::abort();
  return tmpl;
}

}  // namespace

TempHome::TempHome() : home_(make_home()), korvel_home_(config::Home::resolve(home_)) {}

TempHome::~TempHome() {
  ::unsetenv(kInheritedHomeVar);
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
