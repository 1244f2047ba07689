/*
 * Builds a card, hidden at first, that offers an update over a dimmed backdrop. The buttons and
 * the backdrop only send messages to the sink; none of them hides the card or changes its text. A
 * press on the backdrop counts as "Remind me later".
 */
#include "ui/windows/korvel_window/update_card.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::korvel_window {
namespace {

const QColor kBackdrop = QColor::fromRgbF(0.078F, 0.078F, 0.078F, 0.9F);

}  // namespace

// The base class is constructed before sink_ is, so its callback captures `this` and reads sink_
// only when a press arrives.
UpdateCard::UpdateCard(Sink sink, QWidget* parent)
    : Backdrop(parent, kBackdrop, [this] { sink_(RemindUpgradeLater{}); }), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("update-overlay"));
  // Made without a parent; adding it to the centre layout below hands it to this widget.
  auto* card = new QFrame;
  card->setObjectName(QStringLiteral("update-card"));
  // A press inside the card is the card's, never the backdrop's.
  card->setAttribute(Qt::WA_NoMousePropagation);
  card->setFixedWidth(380);
  card->setStyleSheet(QStringLiteral("#update-card { background: #1e1e1e; border: 1px solid #323232; "
                                     "border-radius: 6px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(card);
  shadow->setColor(Qt::black);
  // With no offset the blur spreads evenly on all four sides.
  shadow->setOffset(0, 0);
  shadow->setBlurRadius(30);
  card->setGraphicsEffect(shadow);

  const QString address =
      QString::fromUtf8(kDownloadPageUrl.data(), static_cast<qsizetype>(kDownloadPageUrl.size()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  column->addWidget(view_kit::text(QStringLiteral("An update is available"), 18));
  // Empty until set_version fills it in.
  ready_ = view_kit::text(QString(), 13);
  column->addWidget(ready_);
  column->addWidget(view_kit::button(
                        QStringLiteral("Visit download page"), theme::builtins::button::primary, {8, 18, 8, 18},
                        [this] { sink_(OpenDownloadPage{}); }, 13, QStringLiteral("update-visit")),
                    0, Qt::AlignLeft);
  column->addWidget(view_kit::text(address, 11));
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  row->addWidget(view_kit::button(
      QStringLiteral("Remind me later"), theme::builtins::button::secondary, {6, 12, 6, 12},
      [this] { sink_(RemindUpgradeLater{}); }, 12, QStringLiteral("update-remind")));
  row->addWidget(view_kit::button(
      QStringLiteral("Skip this version"), theme::builtins::button::link, {6, 12, 6, 12},
      [this] { sink_(SkipUpgradeVersion{}); }, 12, QStringLiteral("update-skip")));
  row->addStretch(1);
  column->addLayout(row);

  // Equal stretches above and below keep the card in the vertical middle at any window height.
  auto* centre = new QVBoxLayout(this);
  centre->addStretch(1);
  centre->addWidget(card, 0, Qt::AlignHCenter);
  centre->addStretch(1);
  hide();
}

// Rebuilds the whole sentence, so a later version replaces the earlier one. It does not show the
// card.
void UpdateCard::set_version(const std::string& version) {
  ready_->setText(QStringLiteral("korvel %1 is ready to download.").arg(QString::fromStdString(version)));
}

}  // namespace korvel::ui::korvel_window
