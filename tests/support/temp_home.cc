#include "support/temp_home.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace korvel::test {

namespace {

void remove_dir(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::permissions(path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path, ec);
}

// Directories made and not yet removed. A death test's child ends with
// exit() inside the test, past every destructor: what it made is removed
// when the process exits instead.
struct LiveDirs {
  std::mutex mutex;
  std::vector<std::filesystem::path> paths;

  static LiveDirs& get() {
    static LiveDirs* dirs = [] {
      auto* made = new LiveDirs();
      std::atexit([] {
        LiveDirs& d = get();
        std::lock_guard lock(d.mutex);
        for (const auto& path : d.paths) remove_dir(path);
        d.paths.clear();
      });
      return made;
    }();
    return *dirs;
  }
  void add(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    paths.push_back(path);
  }
  void forget(const std::filesystem::path& path) {
    std::lock_guard lock(mutex);
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
  }
};

}  // namespace

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-test-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
  path_ = tmpl;
  LiveDirs::get().add(path_);
}

TempDir::~TempDir() {
  remove_dir(path_);
  LiveDirs::get().forget(path_);
}

namespace {
// Names the current test's home for a death test's child: the child is a
// fresh run of the same test, and works in its parent's home so the parent
// can read what it left there.
constexpr const char* kInheritedHomeVar = "KORVEL_TEST_INHERITED_HOME";

std::filesystem::path make_home() {
  if (const char* inherited = std::getenv(kInheritedHomeVar); inherited != nullptr && *inherited != '\0') {
    return inherited;
  }
  std::string tmpl = (std::filesystem::temp_directory_path() / "korvel-home-XXXXXX").string();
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
