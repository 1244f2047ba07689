#pragma once

// The Network, Files and System tabs of the manifest editor: the draft's
// allowed hosts and code import policy, readable and writable paths, and
// readable environment variables.

#include <string>
#include <vector>

#include "ui/windows/automations_window/own_package/manifest_parts_view.h"

namespace korvel::ui::automations_window::own_package {

QWidget* manifest_tab_network(const ManifestDraft& draft, const SendEdit& send, Refreshers& refresh);
QWidget* manifest_tab_files(const ManifestDraft& draft, const SendEdit& send, Refreshers& refresh);
QWidget* manifest_tab_system(const std::vector<std::string>& env, const SendEdit& send, Refreshers& refresh);

}  // namespace korvel::ui::automations_window::own_package
