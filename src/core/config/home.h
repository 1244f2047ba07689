#pragma once

#include <filesystem>
#include <optional>

#include "base/error.h"

namespace korvel::config {

// The home directory that every file of the client lives under: the
// --data-dir value used as it stands (a relative path stays relative to the
// working directory), else Documents/korvel under the user's home. Made once
// at start and handed by value to whatever reads or writes the files in it;
// it is immutable, so any thread may hold a copy.
class Home {
 public:
  // Resolves the location and creates the directory with its parents. A
  // failure is kept and returned by every dir(), so each caller reacts to it
  // as it would to a missing home (settings fall back to defaults, the file
  // log is skipped, the other file operations report it).
  static Home resolve(std::optional<std::filesystem::path> data_dir);

  // The directory, for a file operation that needs it now. Normally a single
  // check that it is still there; one removed while the program runs is
  // created again.
  [[nodiscard]] Result<std::filesystem::path> dir() const;

 private:
  explicit Home(Result<std::filesystem::path> root) : root_(std::move(root)) {}

  Result<std::filesystem::path> root_;
};

}  // namespace korvel::config
