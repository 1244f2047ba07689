/*
 * Builds the connect dialog's widgets once, in the constructor, and afterwards only passes data
 * through. State comes in through render and goes straight to the inner ConnectView. User actions
 * leave through the one sink: a backdrop press as CloseModal, the view's messages wrapped as
 * ModalMessage. Nothing here changes the dialog's state or closes it directly.
 */
#include "ui/windows/korvel_window/connect_overlay.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"

namespace korvel::ui::korvel_window {
namespace {

// The dimming colour behind dialogs, and the floating surface the dialog's
// body sits on.
const QColor kBackdrop = QColor::fromRgbF(0.078F, 0.078F, 0.078F, 0.9F);
const QColor kSurface = QColor::fromRgbF(0.118F, 0.118F, 0.118F, 1.0F);
const QColor kSurfaceBorder = QColor::fromRgbF(0.196F, 0.196F, 0.196F, 1.0F);
constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;

// The form is #AARRGGBB, which Qt style sheets accept, so alpha is kept; kSurface becomes
// #ff1e1e1e.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

}  // namespace

// The backdrop's callback is made before sink_ is initialised and reads it through this only when
// called, so it must not run during construction.
ConnectOverlay::ConnectOverlay(Sink sink, QWidget* parent)
    : Backdrop(parent, kBackdrop, [this] { sink_(CloseModal{}); }), sink_(std::move(sink)) {
  const auto& theme = view_kit::dialog_theme();
  setObjectName("connect-overlay");
  // Has no parent until its row joins the overlay's own layout below; from then on Qt deletes it
  // with the overlay.
  auto* frame = new QFrame;
  frame->setObjectName("connect-frame");
  // A press inside the frame is the dialog's, never the backdrop's.
  frame->setAttribute(Qt::WA_NoMousePropagation);
  frame->setMaximumSize(kFrameWidth, kFrameHeight);
  frame->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  auto* header = new QLabel("Connect");
  header->setObjectName("connect-header");
  header->setAlignment(Qt::AlignCenter);
  header->setFixedHeight(34);
  header->setStyleSheet(QString("#connect-header { color: %3; background: %1; border: 1px solid %2; "
                                "border-top-left-radius: 5px; border-top-right-radius: 5px; }")
                            .arg(css(theme::to_qcolor(theme.surface)), css(theme::to_qcolor(theme.border)),
                                 css(theme::to_qcolor(theme.text))));

  auto* body = new QFrame;
  body->setObjectName("connect-body");
  body->setStyleSheet(QString("#connect-body { background: %1; border: 1px solid %2; border-bottom-left-radius: 5px; "
                              "border-bottom-right-radius: 5px; }")
                          .arg(css(kSurface), css(kSurfaceBorder)));
  auto* body_layout = new QVBoxLayout(body);
  body_layout->setContentsMargins(0, 0, 0, 0);
  // body_layout makes body the owner of the view, so view_ is a plain pointer that must not be
  // deleted here.
  view_ = new connect::ConnectView([this](connect::Message m) { sink_(ModalMessage{modal::Connect{std::move(m)}}); });
  body_layout->addWidget(view_);

  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header);
  column->addWidget(body, 1);

  // Centred by stretches, so the frame takes its full size where the window
  // has room and shrinks with a smaller one.
  auto* across = new QHBoxLayout;
  across->addStretch(1);
  // Weight 100 against 1 and 1 gives the frame nearly the whole row up to its maximum: in a 1200
  // pixel row it takes 800 and the stretches share 400.
  across->addWidget(frame, 100);
  across->addStretch(1);
  auto* centre = new QVBoxLayout(this);
  centre->addStretch(1);
  centre->addLayout(across, 100);
  centre->addStretch(1);
}

void ConnectOverlay::render(const connect::State& state) { view_->render(state); }

}  // namespace korvel::ui::korvel_window
