#pragma once

// Writers of one package file take turns across the process: two sessions
// of one server start together, and the automations window writes the same
// files. One mutex per file for as long as the process runs; there are as
// many as package files written.

#include <filesystem>
#include <mutex>

namespace korvel::package_plan {

std::mutex& file_turn(const std::filesystem::path& file);

}  // namespace korvel::package_plan
