/*
 * Registers the embedded fonts once for the whole suite and checks them through Qt's own lookup,
 * so a font that loads under an unexpected name is noticed. The tests share that registration and
 * the process-wide application font.
 */
#include "ui/app/fonts.h"

#include <set>

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <gtest/gtest.h>

#include "ui/qt_app.h"

namespace korvel::ui::app {
namespace {

// Passes the size because a string_view need not end in a null character.
QString q(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

class FontsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The application object must exist before fonts are registered, as Qt's font database depends
    // on it.
    korvel::test::qt_app();
    problems_ = new std::vector<std::string>(register_embedded_fonts());
  }
  static std::vector<std::string>* problems_;
};
std::vector<std::string>* FontsTest::problems_ = nullptr;

TEST_F(FontsTest, EveryFamilyOfTheTableResolvesUnderItsName) {
  // The streamed front() is evaluated just when the check fails, so it never runs on an empty
  // list.
  EXPECT_TRUE(problems_->empty()) << problems_->front();
  ASSERT_EQ(embedded_fonts().size(), 18U);
  const QStringList families = QFontDatabase::families();
  std::set<std::string_view> distinct;
  for (const EmbeddedFont& font : embedded_fonts()) {
    distinct.insert(font.family);
    EXPECT_TRUE(families.contains(q(font.family))) << font.family;
    EXPECT_TRUE(QFontDatabase::styles(q(font.family)).contains(q(font.style))) << font.family << " " << font.style;
    // A font asked for by that name is that font, not a fallback.
    EXPECT_EQ(QFontInfo(QFont(q(font.family))).family(), q(font.family)) << font.family;
    // Its licence travels with it.
    QString licence = q(font.resource);
    // Replaces four characters from the last dot, so Name.ttf becomes Name.LICENSE.txt; this
    // relies on three-letter extensions.
    licence.replace(licence.lastIndexOf(QLatin1Char('.')), 4, QStringLiteral(".LICENSE.txt"));
    EXPECT_TRUE(QFile::exists(licence)) << licence.toStdString();
  }
  // Fewer than the 18 entries, because some families have several styles.
  EXPECT_EQ(distinct.size(), 14U);
}

TEST_F(FontsTest, TheTableKeepsItsOrder) {
  const auto fonts = embedded_fonts();
  EXPECT_EQ(fonts.front().family, "Geist");
  EXPECT_EQ(fonts[2].family, "bootstrap-icons");
  EXPECT_EQ(fonts[14].family, "Fira Mono Medium");
  EXPECT_EQ(fonts.back().family, "VT323");
}

TEST_F(FontsTest, DefaultFontIsGeistAtSixteenPixels) {
  apply_default_font();
  const QFont font = QApplication::font();
  EXPECT_EQ(font.family(), QStringLiteral("Geist"));
  // Qt reports -1 here for a font sized in points, so this also proves the size was set in pixels.
  EXPECT_EQ(font.pixelSize(), 16);
  EXPECT_EQ(font.weight(), QFont::Normal);
  EXPECT_EQ(font.style(), QFont::StyleNormal);
  EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Geist"));
}

}  // namespace
}  // namespace korvel::ui::app
