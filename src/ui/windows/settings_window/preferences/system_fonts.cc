/*
 * Lists the system's fixed-pitch font families as UTF-8 names for the font list.
 */
#include <algorithm>

#include <QFontDatabase>
#include <QStringList>

#include "ui/windows/settings_window/preferences/text_rules.h"

namespace korvel::ui::settings_window {

std::vector<std::string> enumerate_system_fonts() {
  std::vector<std::string> out;
  for (const QString& family : QFontDatabase::families()) {
    if (QFontDatabase::isFixedPitch(family)) out.push_back(family.toStdString());
  }
  std::ranges::sort(out);
  // `unique` drops only neighbouring repeats, so the sort has to come first.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace korvel::ui::settings_window
