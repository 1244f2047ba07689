#pragma once

// What the settings window's tests share: handles on a service address
// (nothing is sent unless the test runs the task), a task's effects named,
// and a task's client calls run to their end. Compiled once
// (settings_fixture.cc) so that the tests' own files stay clear of Asio.

#include <string>
#include <vector>

#include "ui/windows/settings_window/settings_window.h"

namespace korvel::ui::settings_window::test {

// Handles on `base_url`, signed in when `token` is given.
window_kit::CloudHandles handles_for(const std::string& base_url, std::optional<std::string> token = std::nullopt);

// "Await,Spawn,...": the kinds of the task's effects, in order.
std::string effect_names(const Task& task);

// Runs the task's client calls and spawned jobs to their end; their
// messages in the order they came.
std::vector<Message> run_settings_task(Task task);

// Runs every message the window's tasks produce back through its update,
// to the end; the events, in order.
std::vector<Event> settle(SettingsWindow& w, Update update);

}  // namespace korvel::ui::settings_window::test
