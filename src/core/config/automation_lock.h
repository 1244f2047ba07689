#pragma once

// One lock per saved-automation file for the whole process: whoever loads a
// server's aliases, hotkeys or triggers to change and save them again holds
// the file's lock from the load to the save, so two sessions of a server (or
// a script and the automations window) never lose each other's edits.

#include <cstdint>
#include <mutex>
#include <string_view>

#include "core/config/home.h"

namespace korvel::config {

// `kind_dir` is the kind's folder name ("aliases", "hotkeys", "triggers").
[[nodiscard]] std::unique_lock<std::mutex> lock_automation_file(const Home& home, std::string_view server,
                                                                std::string_view kind_dir);

// Counts the writes of saved-automation files (and of a server's folder
// list) anywhere in the process, so that a window showing them can tell
// cheaply that something may have changed and look again.
[[nodiscard]] std::uint64_t automation_files_serial();
void note_automation_files_written();

}  // namespace korvel::config
