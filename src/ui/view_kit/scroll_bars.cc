/*
 * Puts one shared style sheet on both scroll bars of an area.
 */
#include "ui/view_kit/scroll_bars.h"

#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QString>

namespace korvel::ui::view_kit {
namespace {

// The handle's 5px radius is half the bar's 10px thickness, which rounds its ends fully. The arrow
// buttons shrink to nothing, and the track beside the handle stays unpainted.
constexpr char kScrollBarSheet[] =
    "QScrollBar:vertical { width: 10px; margin: 0; background: transparent; }"
    "QScrollBar:horizontal { height: 10px; margin: 0; background: transparent; }"
    "QScrollBar::handle { background: rgba(255, 255, 255, 60); border-radius: 5px; }"
    "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
    "QScrollBar::add-page, QScrollBar::sub-page { background: none; }";

}  // namespace

void style_scroll_bars(QAbstractScrollArea* area) {
  area->verticalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarSheet));
  area->horizontalScrollBar()->setStyleSheet(QString::fromLatin1(kScrollBarSheet));
}

}  // namespace korvel::ui::view_kit
