#pragma once

// The manifest of the open own package as stored on disk, read only: its
// fields with a fallback text for each empty one, its permissions, and the
// "Edit" button that switches the scene to the editor. The texts are plain
// functions so they are checked without a display.

#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "script/package/manifest.h"
#include "ui/windows/automations_window/view/scenes.h"

class QWidget;

namespace korvel::ui::automations_window::own_package {

// One line per capability flag that is set, in the order the view lists them.
std::vector<std::string> capability_lines(const script::package::KorvelCapabilities& flags);
// "Public registries (npm, jsr)", "Anywhere on the web", or "" for none.
std::string import_policy_text(script::package::ImportPolicy policy);

// What one declared parameter shows; empty parts are left out.
struct ParamLine {
  std::string key;
  std::string label;
  std::string kind;          // "dropdown (3 options) · required · secret"
  std::string default_text;  // "default 5"
  friend bool operator==(const ParamLine&, const ParamLine&) = default;
};
ParamLine param_line(const script::package::PackageParameter& param);

QWidget* manifest_readonly_body(const script::package::PackageManifest& manifest, const view::Sink& sink);
QWidget* ro_block(const QString& label, QWidget* value);
QWidget* ro_text_or(std::string_view text, const QString& fallback);
QWidget* ro_value_list(const std::vector<std::string>& items, const QString& fallback);

}  // namespace korvel::ui::automations_window::own_package
