#pragma once

// Task runs the application tests make, compiled once (app_task_runs.cc) so
// that the tests' own files stay clear of Asio.

#include <string>
#include <vector>

#include "ui/app/cloud_account.h"
#include "ui/app/message.h"

namespace korvel::ui::app::test {

// The task's client calls run to their end on this thread; their messages
// (after the task's delivered ones) in the order they came.
std::vector<Message> run_app_task(AppTask task);
std::vector<cloud_account::Message> run_account_task(cloud_account::Task task);

// Runs the session's map load as its runtime would: "" or the failure.
std::string load_maps(const sessions::ManagedSession& session);

}  // namespace korvel::ui::app::test
