/*
 * Lays out the toolbar's buttons, level and status from toolbar::controls and turns each press
 * into a Message through Send. show_model cuts the controls into three keys, one each for the
 * strip, the sync status and the history buttons, and rebuilds only the parts whose key changed.
 * The strip comes first, because building it creates the two empty places the other parts are put
 * in. The result sits in a scroll area, whose height is measured again after a rebuild or a
 * resize.
 */
#include "ui/windows/map_editor_window/view/toolbar_view.h"

#include <utility>

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include "theme/builtins.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::map_editor_window::view {

namespace {

using map_widget::EditorTool;
using view_kit::sends;

QString colour_rule(const theme::Color& c) {
  return QString::fromStdString(fmt::format("color: {}; background: transparent;", view_kit::css(c)));
}

// The same icon and label go into either a button or a plain widget, so the status looks alike
// whether or not it can be pressed. Syncing takes the cloud-upload glyph at 0.7 of the text's
// alpha, Failed the warning glyph in the danger colour, and any other kind the cloud-check glyph
// at 0.4.
QWidget* sync_status(const Send& send, const toolbar::SyncStatus& s) {
  using K = toolbar::SyncStatus::Kind;
  const theme::Color colour = s.kind == K::Syncing  ? look().text.scale_alpha(0.7F)
                              : s.kind == K::Failed ? look().danger
                                                    : look().text.scale_alpha(0.4F);
  const char16_t code = s.kind == K::Syncing ? glyph::kCloudUpload : s.kind == K::Failed ? glyph::kWarning : glyph::kCloudCheck;
  QLabel* g = view_kit::icon(code, 13);
  QLabel* t = view_kit::text(QString::fromStdString(s.text), 12);
  g->setStyleSheet(colour_rule(colour));
  t->setStyleSheet(colour_rule(colour));
  // The labels lie on top of the button's face. Without this attribute they could take the mouse
  // themselves, and a press on the icon or the words would not be the button's.
  g->setAttribute(Qt::WA_TransparentForMouseEvents);
  t->setAttribute(Qt::WA_TransparentForMouseEvents);
  QWidget* holder = nullptr;
  QHBoxLayout* row = nullptr;
  if (s.pressable) {
    auto* b = view_kit::button({}, theme::builtins::button::toolbar, {2, 6, 2, 6}, sends(send, Message{message::SyncNow{}}));
    b->setToolTip(QStringLiteral("Sync with the cloud now"));
    row = new QHBoxLayout(b);
    holder = b;
  } else {
    holder = new QWidget;
    row = new QHBoxLayout(holder);
  }
  holder->setObjectName(QStringLiteral("sync-status"));
  row->setContentsMargins(6, 2, 6, 2);
  row->setSpacing(4);
  row->addWidget(g);
  row->addWidget(t);
  // A button does not grow to the layout inside it by itself.
  holder->setMinimumSize(row->sizeHint());
  return holder;
}

// Undo and Redo, each pressable while there is something to take back or
// do again.
QWidget* history(const Send& send, bool can_undo, bool can_redo) {
  QWidget* row = hbox(2);
  // A handler stays empty when there is no step to take. glyph_button is called either way, so
  // both buttons keep their place in the row.
  std::function<void()> undo;
  std::function<void()> redo;
  if (can_undo) undo = sends(send, Message{message::Undo{}});
  if (can_redo) redo = sends(send, Message{message::Redo{}});
  QPushButton* u = glyph_button(glyph::kUndo, 16, QStringLiteral("Undo (Ctrl+Z)"), std::move(undo));
  QPushButton* r = glyph_button(glyph::kRedo, 16, QStringLiteral("Redo (Ctrl+Shift+Z or Ctrl+Y)"), std::move(redo));
  u->setObjectName(QStringLiteral("undo"));
  r->setObjectName(QStringLiteral("redo"));
  hlayout(row)->addWidget(u);
  hlayout(row)->addWidget(r);
  return row;
}

// An empty place in `l` for a part that changes more often than the strip.
QHBoxLayout* place(QHBoxLayout* l) {
  // The holder belongs to the widget that `l` lays out and is destroyed with it, so the layout
  // returned here must not be used after that strip is replaced.
  QWidget* holder = hbox(0);
  l->addWidget(holder);
  return hlayout(holder);
}

// The strip with empty places for the sync status and the history buttons,
// which `places` is set to hold.
QWidget* strip(const Send& send, const toolbar::Controls& c, ToolbarStrip::Places& places) {
  QWidget* bar = hbox(4, 4, 4);
  QHBoxLayout* l = hlayout(bar);
  // An empty handler goes to a tool that the area does not allow. Select passes true because it
  // changes nothing in the map, while the adding tools depend on can_edit. The last argument marks
  // the tool in use.
  const auto tool = [&](char16_t code, const char* tip, EditorTool t, bool enabled) {
    std::function<void()> press;
    if (enabled) press = sends(send, Message{message::SetTool{t}});
    return glyph_button(code, 16, QString::fromUtf8(tip), std::move(press), c.tool == t);
  };
  QWidget* tools = hbox(2);
  hlayout(tools)->addWidget(tool(glyph::kCursor, "Select (S)", EditorTool::Select, true));
  hlayout(tools)->addWidget(tool(glyph::kPlusSquare, "Add room (R)", EditorTool::AddRoom, c.can_edit));
  hlayout(tools)->addWidget(tool(glyph::kFonts, "Add label (L)", EditorTool::AddLabel, c.can_edit));
  hlayout(tools)->addWidget(tool(glyph::kBoundingBox, "Add shape (B)", EditorTool::AddShape, c.can_edit));
  l->addWidget(tools);
  l->addSpacing(16);
  QWidget* levels = hbox(2);
  hlayout(levels)->addWidget(
      glyph_button(glyph::kChevronDown, 16, QStringLiteral("Level down (PageDown)"), sends(send, Message{message::LevelDown{}})));
  QLabel* level = view_kit::text(QString::fromStdString(fmt::format("Level {}", c.level)), 14);
  level->setObjectName(QStringLiteral("level"));
  // Keeps a text such as “Level 2” on one line when the strip is narrow.
  level->setWordWrap(false);
  hlayout(levels)->addWidget(level);
  hlayout(levels)->addWidget(
      glyph_button(glyph::kChevronUp, 16, QStringLiteral("Level up (PageUp)"), sends(send, Message{message::LevelUp{}})));
  l->addWidget(levels);
  if (c.secrets) {
    l->addSpacing(16);
    QPushButton* lock = glyph_button(glyph::kLock, 16, QStringLiteral("Secrets in this area"),
                                     sends(send, Message{message::OpenSecretsReview{}}));
    lock->setObjectName(QStringLiteral("secrets-review"));
    l->addWidget(lock);
  }
  // Each control brings its own gap of 8 in front, so one that is left out leaves no hole in the
  // row.
  const auto text_control = [&](const char* label, const char* tip, Message message) {
    l->addSpacing(8);
    QPushButton* b = text_button(QString::fromUtf8(label), 13, sends(send, std::move(message)));
    b->setToolTip(QString::fromUtf8(tip));
    l->addWidget(b);
  };
  if (c.share) text_control("Share", "Share this area with friends", message::OpenShare{});
  if (c.copy) {
    text_control("Copy to my maps", "Make your own editable copy of this shared map", message::OpenCopyToMyMaps{});
  }
  if (c.duplicate) {
    text_control("Duplicate", "Make a copy of this map — useful for sharing a version with some secrets unmarked",
                 message::OpenDuplicateArea{});
  }
  // The message carries the area itself, so c.area is tested before it is dereferenced, on top of
  // the permission.
  if (c.transfer && c.area) {
    text_control("Transfer…", "Give this map to a friend (they become the owner once they accept)",
                 message::OpenTransferArea{*c.area});
  }
  // The stretch takes the spare width, which pushes the inactive chip, the sync status and the
  // history buttons to the right end.
  l->addStretch(1);
  if (c.inactive) {
    QWidget* chip = hbox(4);
    chip->setToolTip(QStringLiteral("Not used to find your location — activate it in the area list"));
    QLabel* g = view_kit::icon(glyph::kToggleOff, 13);
    QLabel* t = view_kit::text(QStringLiteral("Inactive"), 12);
    g->setStyleSheet(colour_rule(look().text.scale_alpha(0.5F)));
    t->setStyleSheet(colour_rule(look().text.scale_alpha(0.5F)));
    hlayout(chip)->addWidget(g);
    hlayout(chip)->addWidget(t);
    l->addWidget(chip);
    l->addSpacing(12);
  }
  places.status = place(l);
  l->addSpacing(16);
  places.history = place(l);
  return bar;
}

}  // namespace

ToolbarStrip::ToolbarStrip(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setObjectName(QStringLiteral("map-editor-toolbar"));
  // A QWidget subclass does not paint a style sheet background without this attribute. The rule
  // below selects by object name, so the children do not inherit the background.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QString::fromStdString(
      fmt::format("#map-editor-toolbar {{ background: {}; }}", view_kit::css(look().surface))));
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setObjectName(QStringLiteral("map-editor-toolbar-scroll"));
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; } QScrollArea > QWidget > QWidget { background: transparent; }"));
  // This holder stays for the life of the toolbar. Only the strip inside it, shown_, is swapped,
  // so the scroll area keeps the same widget throughout.
  auto* holder = new QWidget;
  holder_ = new QHBoxLayout(holder);
  holder_->setContentsMargins(0, 0, 0, 0);
  scroll_->setWidget(holder);
  l->addWidget(scroll_);
}

void ToolbarStrip::show_model(const Model& m) {
  toolbar::Controls c = toolbar::controls(m);
  // The status changes with each edit stored (pending, then done), the
  // history with the first edit: each is rebuilt alone, in place of the
  // whole strip with every button.
  const toolbar::SyncStatus sync = std::exchange(c.sync, {});
  // std::exchange leaves default values behind in `c`, so the strip's key does not see these
  // parts. After a first edit, steps goes from {false, false} to {true, false} while `c` compares
  // as before, and only the history buttons are built anew.
  const std::pair<bool, bool> steps{std::exchange(c.undo, false), std::exchange(c.redo, false)};
  const bool rebuilt = region_.update(c, [&] {
    view_kit::replace_widget(holder_, shown_, strip(send_, c, places_));
    // The old status and history widgets were inside the strip just replaced, so the pointers are
    // cleared before replace_widget could be given them. Resetting both regions makes the updates
    // below fill the new, empty places even if their keys are unchanged.
    status_shown_ = nullptr;
    history_shown_ = nullptr;
    status_region_.reset();
    history_region_.reset();
  });
  // Must come after the strip's update: places_ holds null until a strip has been built, and would
  // otherwise still point into the old one.
  const bool status = status_region_.update(
      sync, [&] { view_kit::replace_widget(places_.status, status_shown_, sync_status(send_, sync)); });
  const bool steps_changed = history_region_.update(steps, [&] {
    view_kit::replace_widget(places_.history, history_shown_, history(send_, steps.first, steps.second));
  });
  // The three results are stored first, so a true one cannot short-circuit the others and skip
  // their updates.
  if (rebuilt || status || steps_changed) fit_height();
}

void ToolbarStrip::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Setting a fixed height can cause another resize, but the width is then the same and so is the
  // height worked out from it, so this settles.
  fit_height();
}

void ToolbarStrip::fit_height() {
  // A resize can arrive before the first show_model, when there is no strip to measure.
  if (shown_ == nullptr) return;
  // The scroll area squeezes the strip down to its minimum width before it scrolls, so that
  // minimum decides. With a minimum of 700, a height of 32 and a scroll bar of 14, a toolbar 600
  // wide becomes 46 tall, and one 800 wide stays at 32.
  const bool scrolls = shown_->minimumSizeHint().width() > width();
  const int bar = scrolls ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
  scroll_->setFixedHeight(shown_->sizeHint().height() + bar);
}

}  // namespace korvel::ui::map_editor_window::view
