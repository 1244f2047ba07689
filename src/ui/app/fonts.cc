/*
 * Hands a fixed table of compiled-in fonts to Qt's font database, collecting problems as text
 * instead of stopping, and sets the application-wide font. That default is requested by family
 * name, so register the fonts before relying on it.
 */
#include "ui/app/fonts.h"

#include <array>

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QString>
#include <fmt/format.h>

namespace korvel::ui::app {
namespace {

constexpr EmbeddedFont kFonts[] = {
#include "ui/embedded_fonts.inc"
};

QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::span<const EmbeddedFont> embedded_fonts() { return kFonts; }

std::vector<std::string> register_embedded_fonts() {
  std::vector<std::string> problems;
  for (const EmbeddedFont& font : kFonts) {
    const int id = QFontDatabase::addApplicationFont(q(font.resource));
    if (id < 0) {
      problems.push_back(fmt::format("Failed to load the font {} {} from {}", font.family, font.style, font.resource));
      continue;
    }
    if (!QFontDatabase::applicationFontFamilies(id).contains(q(font.family))) {
      // The font stays registered; the line only reports that a lookup under this family name
      // would not find it.
      problems.push_back(fmt::format("The font {} does not name the family {}", font.resource, font.family));
    }
  }
  return problems;
}

void apply_default_font() {
  QFont font(q(kDefaultFontFamily));
  // Pixels rather than points keep the size independent of the screen's logical DPI.
  font.setPixelSize(kDefaultFontPixelSize);
  font.setWeight(QFont::Normal);
  font.setStretch(QFont::Unstretched);
  font.setStyle(QFont::StyleNormal);
  font.setStyleStrategy(QFont::PreferAntialias);
  QApplication::setFont(font);
}

}  // namespace korvel::ui::app
