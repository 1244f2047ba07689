/*
 * Builds the window's widgets once, then lets sync() pour each new state into them, while clicks
 * and keys leave as messages through sink_. Crumbs, actions and scene sit in keyed regions that
 * swap in a new widget when their key changes; the other parts are updated in place. The palette
 * and the toast belong to no layout, so place_overlays() positions them at the end of a sync and
 * on a resize, after fit_top_bar() has decided whether the action labels still fit.
 */
#include "ui/windows/automations_window/view/automations_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/rule.h"
#include "ui/windows/automations_window/topbar/crumbs.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/install/install_area_view.h"
#include "ui/windows/automations_window/palette/palette_view.h"
#include "ui/windows/automations_window/view/scenes.h"
#include "ui/windows/automations_window/sidebar/sidebar_view.h"
#include "ui/windows/automations_window/update.h"

namespace korvel::ui::automations_window::view {

namespace {

namespace button = theme::builtins::button;

// The faint light along the top edge of the window's backgrounds.
constexpr theme::Color kGlow{1.0F, 1.0F, 1.0F, 0.05F};

const theme::Theme& look() { return view_kit::dialog_theme(); }

// White at 12% opacity marks the lit action, 16% while it is hovered or pressed. The border has no
// width and is there for its rounded corners.
theme::builtins::ButtonStyle toolbar_active(const theme::Theme& t, theme::builtins::ButtonStatus status) {
  using theme::builtins::ButtonStatus;
  theme::builtins::ButtonStyle s;
  const float alpha = status == ButtonStatus::Hovered || status == ButtonStatus::Pressed ? 0.16F : 0.12F;
  s.background = theme::Background{theme::Color{1.0F, 1.0F, 1.0F, alpha}};
  s.text_color = t.text;
  s.border = theme::Border{theme::kTransparent, 0.0F, theme::uniform_radius(4.0F)};
  return s;
}

// A top bar button: its glyph and label side by side.
QPushButton* action_button(char16_t icon, const QString& text, std::function<void()> pressed, bool active,
                           const QString& name) {
  // The style function is fixed when the button is made, so a change of `active` needs a new
  // button; that is why sync() keys the actions by what is lit.
  auto* b = view_kit::button({}, active ? toolbar_active : button::toolbar, {5, 9, 5, 9}, std::move(pressed), 0, name);
  auto* row = new QHBoxLayout(b);
  row->setContentsMargins(9, 5, 9, 5);
  row->setSpacing(7);
  row->addWidget(glyph(icon, 13));
  auto* caption = label(text, 13);
  // fit_top_bar() finds the caption by this name to hide it, so the two strings must change
  // together.
  caption->setObjectName(QStringLiteral("action-label"));
  row->addWidget(caption);
  // A QPushButton takes its size hint from its own text and icon, not from a layout inside it.
  // Without this minimum the glyph and caption could be squeezed.
  b->setMinimumSize(row->sizeHint());
  b->setToolTip(text);
  b->setProperty("active", active);
  return b;
}

// The window's inputs in the theme's colours: a style sheet on the window
// reaches them, the application's palette does not.
QString controls_sheet() {
  const auto& t = look();
  const QString bg = rgba(theme::to_qcolor(t.input_background));
  const QString fg = rgba(theme::to_qcolor(t.input_text));
  const QString border = rgba(theme::to_qcolor(t.border));
  const QString accent = rgba(theme::to_qcolor(t.accent));
  const QString text = rgba(theme::to_qcolor(t.text));
  // The places %1 to %6 follow the order of the arguments below, the sixth being the text colour
  // darkened for focused borders. The palette's input is matched by two ids, which outranks the
  // general QLineEdit and :focus rules, so it stays without a border even while focused.
  return QStringLiteral(
             "#automations-main QLineEdit, #automations-main QPlainTextEdit { background: %1; color: %2; "
             "border: 1px solid %3; border-radius: 5px; padding: 3px 8px; selection-background-color: %4; }"
             "#automations-main QLineEdit:focus, #automations-main QPlainTextEdit:focus { border-color: %6; }"
             "#automations-main QLineEdit#automations-palette-input { background: transparent; border: none; "
             "padding: 2px 0px; }"
             "#automations-main QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 5px; "
             "padding: 3px 8px; }"
             "#automations-main QComboBox QAbstractItemView { background: %1; color: %2; "
             "selection-background-color: %4; }"
             "#automations-main QRadioButton { color: %5; background: transparent; }"
             "#automations-main QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
             "#automations-main QScrollBar::handle:vertical { background: %3; border-radius: 4px; min-height: 24px; }"
             "#automations-main QScrollBar::add-line, #automations-main QScrollBar::sub-line { height: 0; }"
             "#automations-main QScrollBar::add-page, #automations-main QScrollBar::sub-page { background: none; }")
      .arg(bg, fg, border, accent, text, rgba(theme::to_qcolor(t.text).darker(140)));
}

}  // namespace

// Creates what lives as long as the window and leaves the crumbs, the actions and the scene empty;
// the first sync() fills them. The child views get forwarding lambdas that capture `this`, which
// holds because the view owns them as their Qt parent.
AutomationsView::AutomationsView(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  // Each rule of controls_sheet() starts from this id, so under another name the inputs would lose
  // their colours.
  setObjectName(QStringLiteral("automations-main"));
  // A plain QWidget subclass paints no style sheet background unless this attribute is set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("#automations-main { background: %1; }").arg(top_gradient(kGlow, look().background)) +
                controls_sheet());
  auto* main = new QHBoxLayout(this);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  sidebar_ = new sidebar::SidebarView([this](Message m) { sink_(std::move(m)); });
  main->addWidget(sidebar_);
  auto* right = new QVBoxLayout;
  right->setSpacing(0);
  main->addLayout(right, 1);

  auto* bar = new QWidget;
  bar->setFixedHeight(62);
  auto* bar_row = new QHBoxLayout(bar);
  // fit_top_bar() repeats these margins, the spacing of 12 and the extra 8 before the launcher as
  // plain numbers; change them in both places.
  bar_row->setContentsMargins(18, 16, 14, 0);
  bar_row->setSpacing(12);
  crumbs_row_ = new QHBoxLayout;
  crumbs_row_->setSpacing(6);
  // The stretch hands all spare width to the crumbs, which keeps the actions and the launcher at
  // the right edge.
  bar_row->addLayout(crumbs_row_, 1);
  actions_row_ = new QHBoxLayout;
  actions_row_->setSpacing(6);
  bar_row->addLayout(actions_row_);
  bar_row->addSpacing(8);
  auto* launcher = view_kit::button({}, button::subtle, {4, 9, 4, 9}, [this] { sink_(message::OpenPalette{}); }, 0,
                                    QStringLiteral("automations-palette-launcher"));
  auto* launcher_row = new QHBoxLayout(launcher);
  launcher_row->setContentsMargins(9, 4, 9, 4);
  launcher_row->setSpacing(6);
  launcher_row->addWidget(glyph(0xF52A, 11, TextStyle::Secondary));
  launcher_row->addWidget(label(QStringLiteral("Ctrl+P"), 12, TextStyle::Secondary));
  // Besides keeping the glyph and text whole, this is the width fit_top_bar() reads through
  // minimumWidth() when it works out the room left.
  launcher->setMinimumSize(launcher_row->sizeHint());
  launcher_ = launcher;
  bar_row->addWidget(launcher);
  right->addWidget(bar);
  right->addWidget(view_kit::rule());

  unsaved_bar_ = new QWidget;
  unsaved_bar_->setObjectName(QStringLiteral("unsaved-bar"));
  unsaved_bar_->setAttribute(Qt::WA_StyledBackground);
  unsaved_bar_->setStyleSheet(QStringLiteral("#unsaved-bar { background: %1; border: 1px solid %2; border-radius: 6px; }")
                                  .arg(rgba(QColor(255, 250, 239, 10)), rgba(theme::to_qcolor(look().border))));
  auto* unsaved_row = new QHBoxLayout(unsaved_bar_);
  unsaved_row->setContentsMargins(18, 8, 18, 8);
  unsaved_row->setSpacing(10);
  unsaved_row->addWidget(label(QStringLiteral("●"), 10, TextStyle::Danger));
  unsaved_row->addWidget(label(QStringLiteral("You have unsaved changes."), 13));
  unsaved_row->addStretch(1);
  // Save, where what is open can be saved in one step (the close of the
  // window asks the same question).
  unsaved_save_ = view_kit::button(QStringLiteral("Save"), button::secondary, {5, 10, 5, 10},
                                   [this] { sink_(message::SaveAndGoOn{}); }, 13, QStringLiteral("unsaved-save"));
  unsaved_row->addWidget(unsaved_save_);
  unsaved_row->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                          [this] { sink_(message::DiscardChanges{}); }, 13,
                                          QStringLiteral("unsaved-discard")));
  unsaved_row->addWidget(view_kit::button(QStringLiteral("Keep editing"), button::primary, {5, 10, 5, 10},
                                          [this] { sink_(message::KeepEditing{}); }, 13,
                                          QStringLiteral("unsaved-keep")));
  // Stays hidden until a sync() finds something in `parked`.
  unsaved_bar_->hide();
  right->addWidget(unsaved_bar_);

  scroll_ = new QScrollArea;
  // The holder follows the viewport's width, so scenes reflow with the window. With the horizontal
  // bar switched off, a scene whose minimum is wider than the pane is clipped.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Both the area and its holder must be transparent, or they would cover the gradient painted by
  // the window.
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } "
                                        "QScrollArea > QWidget > QWidget#scene-holder { background: transparent; }"));
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("scene-holder"));
  scene_column_ = new QVBoxLayout(holder);
  scene_column_->setContentsMargins(0, 0, 0, 0);
  scene_column_->setSpacing(0);
  install_ = new install::InstallArea([this](Message m) { sink_(std::move(m)); });
  // Maximum caps the install area at its size hint, so the height left over in the column goes to
  // the scene below it.
  install_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  install_->hide();
  scene_column_->addWidget(install_);
  scroll_->setWidget(holder);
  right->addWidget(scroll_, 1);

  // Parented to the window but added to no layout, so that it can lie over the other widgets;
  // place_overlays() gives it its geometry.
  palette_ = new palette::PaletteOverlay([this](Message m) { sink_(std::move(m)); }, this);
  palette_->hide();

  toast_ = new QWidget(this);
  toast_->setObjectName(QStringLiteral("automations-toast"));
  toast_->setAttribute(Qt::WA_StyledBackground);
  // The theme's toast background may hold something other than a single colour; the surface colour
  // stands in then, since the sheet below takes one colour.
  QString toast_bg = rgba(theme::to_qcolor(look().surface));
  if (const auto* c = std::get_if<theme::Color>(&look().toast_background)) toast_bg = rgba(theme::to_qcolor(*c));
  toast_->setStyleSheet(QStringLiteral("#automations-toast { background: %1; border: 1px solid %2; border-radius: 5px; }")
                            .arg(toast_bg, rgba(theme::to_qcolor(look().toast_border.color))));
  auto* toast_row = new QHBoxLayout(toast_);
  toast_row->setContentsMargins(16, 8, 16, 8);
  toast_row->setSpacing(8);
  toast_mark_ = label(QStringLiteral("✓"), 13);
  toast_mark_->setObjectName(QStringLiteral("automations-toast-mark"));
  // The tick in the success colour matches the initial false of toast_failed_. sync() restyles the
  // mark on a change of that flag only, so the two must start out in agreement.
  toast_mark_->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(theme::to_qcolor(look().success))));
  toast_row->addWidget(toast_mark_);
  toast_text_ = label({}, 13);
  toast_text_->setObjectName(QStringLiteral("automations-toast-text"));
  // A long toast (a notice about where a secret went) wraps inside the window.
  toast_text_->setWordWrap(true);
  toast_row->addWidget(toast_text_);
  toast_->hide();

  auto* open_palette = new QShortcut(QKeySequence(QStringLiteral("Ctrl+P")), this);
  // Ctrl+P works while the focus is on this view or on a widget inside it, not elsewhere in the
  // application.
  open_palette->setContext(Qt::WidgetWithChildrenShortcut);
  connect(open_palette, &QShortcut::activated, this, [this] { sink_(message::OpenPalette{}); });
}

// Carries state to the widgets in one direction and sends no message itself. The order matters at
// the end: contents are settled first, then the overlays are stacked, then measured and placed.
void AutomationsView::sync(const State& w, dashboard::SessionLink link) {
  sidebar_->sync(w);
  // The path's texts are the key, so a sync that leaves the selection's path alone keeps the crumb
  // widgets.
  crumbs_region_.update(topbar::crumbs(w.selection), [&] {
    auto* crumbs = new QWidget;
    // The crumbs give way to the actions in a narrow window.
    crumbs->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The layout may now shrink the crumbs to nothing, yet their sizeHint() still tells the width
    // of the whole path, which fit_top_bar() compares with the room.
    crumbs->setMinimumWidth(0);
    auto* row = new QHBoxLayout(crumbs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto* root = view_kit::button({}, button::list_item, {2, 2, 2, 2}, [this] { sink_(message::ShowDashboard{}); }, 0,
                                  QStringLiteral("crumb-root"));
    auto* root_row = new QHBoxLayout(root);
    root_row->setContentsMargins(2, 2, 2, 2);
    root_row->addWidget(label(QStringLiteral("Automations"), 13, TextStyle::Secondary));
    root->setMinimumSize(root_row->sizeHint());
    row->addWidget(root);
    const auto texts = topbar::crumbs(w.selection);
    // A separator precedes each text, as the root button already stands first. With two texts the
    // first is secondary and the second, where 1 + 1 == 2, takes the default look; with none, the
    // root stands alone.
    for (std::size_t i = 0; i < texts.size(); ++i) {
      row->addWidget(label(QStringLiteral("›"), 13, TextStyle::Faint));
      auto* crumb = label(QString::fromStdString(texts[i]), 13, i + 1 == texts.size() ? TextStyle::Default : TextStyle::Secondary);
      crumb->setObjectName(QStringLiteral("crumb"));
      // Shrinks, clipped, when the window is too narrow for the whole path.
      crumb->setMinimumWidth(1);
      row->addWidget(crumb);
    }
    row->addStretch(1);
    view_kit::replace_widget(crumbs_row_, crumbs_, crumbs, 0);
  });
  using topbar::Action;
  // Holds all that the row of actions depends on: three lit states, and `advanced`, which decides
  // whether Inspect is there. A new condition in the builder below must join this key, or the row
  // would not follow it.
  const std::tuple<bool, bool, bool, bool> lit{topbar::action_active(Action::Discover, w.pane),
                                               topbar::action_active(Action::Shared, w.pane),
                                               topbar::action_active(Action::Store, w.pane), w.advanced};
  actions_region_.update(lit, [&] {
    QHBoxLayout* row = nullptr;
    QWidget* actions = view_kit::row_box(row, 6);
    row->addWidget(action_button(0xF299, QStringLiteral("Discover"), [this] { sink_(message::OpenDiscover{}); },
                                 std::get<0>(lit), QStringLiteral("action-discover")));
    row->addWidget(action_button(0xF4D9, QStringLiteral("Private & Shared"), [this] { sink_(message::OpenShared{}); },
                                 std::get<1>(lit), QStringLiteral("action-shared")));
    row->addWidget(action_button(0xF8C4, QStringLiteral("Store"), [this] { sink_(message::OpenStore{}); },
                                 std::get<2>(lit), QStringLiteral("action-store")));
    row->addWidget(action_button(0xF130, QStringLiteral("Reload"), [this] { sink_(message::Reload{}); }, false,
                                 QStringLiteral("action-reload")));
    if (w.advanced) {
      auto* inspect = action_button(0xF769, QStringLiteral("Inspect"), [this] { sink_(message::Inspect{}); }, false,
                                    QStringLiteral("action-inspect"));
      // Replaces the bare caption that action_button() set as the tooltip, so this text is what
      // explains the glyph once the labels are hidden.
      inspect->setToolTip(QStringLiteral("Open the script inspector for this server's active session (requires a "
                                         "connected, debug-enabled session)"));
      row->addWidget(inspect);
    }
    view_kit::replace_widget(actions_row_, actions_, actions, 0);
    // Measured while the captions are still visible. Comparing with the current width instead
    // would let a compact row appear to fit, bring the labels back and overflow again.
    actions_full_width_ = actions->sizeHint().width();
    // New buttons start with their captions shown. If this stayed true, fit_top_bar() would see no
    // change in a narrow window and leave the labels on.
    compact_actions_ = false;
  });
  unsaved_bar_->setVisible(w.parked != nullptr);
  // Where the open item can't be saved in one step, Discard and Keep editing remain the two
  // choices.
  unsaved_save_->setVisible(w.parked != nullptr && can_save_and_go_on(w));

  // A changed key builds a new scene from the state; the same key keeps the widgets, and with them
  // things like focus and cursor, and brings them up to date below.
  const bool rebuilt = scene_region_.update(scene_key(w), [&] {
    scene_ = make_scene(w, [this](Message m) { sink_(std::move(m)); });
    view_kit::replace_widget(scene_column_, scene_widget_, scene_, 1);
  });
  if (!rebuilt && scene_) scene_->sync(w);
  // make_scene() is not given the link, so a scene just built needs this call as much as one that
  // was kept.
  if (scene_) scene_->set_session_link(link);
  install_->sync(w);
  // The scene is hidden rather than removed while the install area takes its place, so it returns
  // with its widgets intact.
  if (scene_widget_) scene_widget_->setVisible(!install::InstallArea::covers_scene(w));

  // keyPressEvent() gets no window state, so it relies on this copy.
  palette_open_ = w.palette_open;
  palette_->setVisible(w.palette_open);
  if (w.palette_open) {
    palette_->sync(w);
    palette_->raise();
  }
  toast_->setVisible(w.toast.has_value());
  if (w.toast) {
    view_kit::set_live_text(toast_text_, QString::fromStdString(*w.toast));
    // A failure is marked as one: a tick would say it worked.
    if (toast_failed_ != w.toast_failed) {
      toast_failed_ = w.toast_failed;
      toast_mark_->setText(w.toast_failed ? QStringLiteral("\u26A0") : QStringLiteral("✓"));
      toast_mark_->setStyleSheet(
          QStringLiteral("color: %1;").arg(rgba(theme::to_qcolor(w.toast_failed ? look().danger : look().success))));
    }
    // Raised after the palette, so a toast stays visible while the palette is open.
    toast_->raise();
  }
  // Comes last because a new toast text or a rebuilt row changes the sizes measured there.
  place_overlays();
}

// Qt offers a key to the parent when the focused child ignores it, so these keys work while the
// focus is in a widget of the palette. With the palette closed they get the default handling.
void AutomationsView::keyPressEvent(QKeyEvent* event) {
  if (!palette_open_) {
    QWidget::keyPressEvent(event);
    return;
  }
  switch (event->key()) {
    case Qt::Key_Up: sink_(message::PaletteMove{-1}); break;
    case Qt::Key_Down: sink_(message::PaletteMove{1}); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: sink_(message::PaletteRunActive{}); break;
    case Qt::Key_Escape: sink_(message::ClosePalette{}); break;
    // Returns before accept(), so a key that is not the palette's can travel on to the parent.
    default: QWidget::keyPressEvent(event); return;
  }
  event->accept();
}

void AutomationsView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  place_overlays();
}

void AutomationsView::fit_top_bar() {
  // A resize can arrive before the first sync(), when neither row exists yet.
  if (actions_ == nullptr || crumbs_ == nullptr) return;
  // The bar's margins, its three gaps and the space before the launcher.
  const int room = width() - sidebar_->width() - (18 + 14) - 3 * 12 - 8 - launcher_->minimumWidth();
  // With a window 1000 wide, a sidebar of 240 and a launcher of 90, the room is 1000 - 240 - 32 -
  // 36 - 8 - 90 = 594. Crumbs of 200 and actions of 420 need 620, so the labels go.
  const bool compact = crumbs_->sizeHint().width() + actions_full_width_ > room;
  if (compact == compact_actions_) return;
  compact_actions_ = compact;
  // A narrow window keeps every crumb whole: the actions give up their
  // labels, which stay as tooltips.
  for (auto* b : actions_->findChildren<QPushButton*>()) {
    if (auto* caption = b->findChild<QLabel*>(QStringLiteral("action-label"))) caption->setVisible(!compact);
    if (b->layout() != nullptr) {
      // Hiding a caption only marks the layout as outdated; activating it makes the size hint read
      // next the new one.
      b->layout()->activate();
      b->setMinimumSize(b->layout()->sizeHint());
      // A lower minimum does not shrink a widget by itself, so the button is resized as well.
      b->resize(b->layout()->sizeHint());
    }
  }
}

void AutomationsView::place_overlays() {
  fit_top_bar();
  palette_->setGeometry(rect());
  // Leaves 20 pixels on either side but never goes below 160: a width of 500 gives 460, a width of
  // 180 gives 160 rather than 140.
  const int room = std::max(160, width() - 40);
  const int wide = std::min(toast_->sizeHint().width(), room);
  // The wrapping label makes the height depend on the width chosen, so the plain size hint would
  // not suit a toast that was narrowed.
  const int high = toast_->hasHeightForWidth() ? toast_->heightForWidth(wide) : toast_->sizeHint().height();
  // Anchored to the bottom left: in a window 700 high, a toast of 40 starts at y = 640 and grows
  // upwards as it wraps.
  toast_->setGeometry(20, height() - 20 - high, wide, high);
}

}  // namespace korvel::ui::automations_window::view
