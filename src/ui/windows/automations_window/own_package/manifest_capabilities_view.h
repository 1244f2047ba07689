#pragma once

// The Capabilities tab of the manifest editor: the fourteen host API flags
// of the draft as grouped check rows; mapper read is a fixed check while
// mapper write is on, since changing maps includes reading them.

#include <array>
#include <cstddef>
#include <functional>

#include <QString>

#include "ui/windows/automations_window/own_package/manifest_parts_view.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::own_package {

using Capabilities = std::array<bool, package_plan::kCapabilityCount>;

QWidget* manifest_capabilities(const Capabilities& flags, const SendEdit& send, Refreshers& refresh);
// A checkbox and a clickable name and description, both toggling flag
// `index`. Object names "manifest-cap-<index>" and "manifest-cap-<index>-text".
QWidget* cap_check(const QString& name, const QString& description, bool value, std::size_t index,
                   const SendEdit& send, Refreshers& refresh);
// The leading element, then the name (monospace, 13 px) and the
// description (13 px, in `tone`); the texts call `pressed` when there is one
// and are named after the leading element, with "-text".
QWidget* cap_row(QWidget* leading, const QString& name, const QString& description, view::TextStyle tone,
                 std::function<void()> pressed);
// The title in upper case over its rows, indented 18 px.
QWidget* cap_group(const QString& title, std::initializer_list<QWidget*> rows);

}  // namespace korvel::ui::automations_window::own_package
