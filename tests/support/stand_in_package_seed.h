#pragma once

// Puts accounts, sessions and published packages straight into a
// stand-in's state, for tests that need a registry with content without
// going through sign-in and publishing first.

#include <optional>
#include <string>
#include <vector>

#include "support/stand_in_service.h"

namespace korvel::test {

struct SeedModule {
  std::string subpath;
  std::string bytes;
  bool is_entry = false;
  // The size the registry states; the real length when none.
  std::optional<std::int64_t> stated_size;
};

struct SeedVersion {
  std::string version;
  StandInJson manifest = StandInJson::object();
  std::optional<std::string> readme;
  std::vector<SeedModule> modules;
  // The locked dependencies as publishing records them: objects with
  // owner_nickname, name, range and resolved_version.
  StandInJson dependencies = StandInJson::array();
};

// An account with that nickname and a session of it; the session's token.
std::string stand_in_seed_account(StandInState& state, const std::string& email, const std::string& nickname);
// The id of a new public package of the account (by nickname) with those
// versions, oldest first.
std::string stand_in_seed_package(StandInState& state, const std::string& nickname, const std::string& name,
                                  const std::string& description, const std::vector<SeedVersion>& versions);

// Publishes one more version of the package.
void stand_in_seed_version(StandInState& state, const std::string& package_id, const SeedVersion& version);

}  // namespace korvel::test
