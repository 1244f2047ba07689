/*
 * Records a key combination through a small state machine around listening_. A click starts it and
 * reports an empty list, each modifier press reports the modifiers held so far, and the first
 * other key stops it and reports the full list. Recording never writes keys_: the list goes out
 * through on_change_, and the field shows it only once the owner passes it back through set_keys.
 * event() sees key presses first, so that Tab and window shortcuts can be recorded too.
 */
#include "ui/hotkeys/hotkey_input.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "base/overloaded.h"
#include "ui/hotkeys/qt_keys.h"

namespace korvel::ui::hotkeys {

namespace {

constexpr float kLineHeightFactor = 1.3F;

// A key as the user reads it in a shortcut: "Ctrl", "F5", "K", "1".
std::string item_text(const keys::MaybePhysicalKey& key) {
  return std::visit(
      Overloaded{
          [](const keys::LogicalKey& logical) {
            return std::visit(Overloaded{
                                  [](keys::NamedKey named) {
                                    // Control gets its short form here; the other named keys keep
                                    // the name from the key table.
                                    if (named == keys::NamedKey::Control) return std::string("Ctrl");
                                    return std::string(keys::named_key_name(named));
                                  },
                                  [](const keys::LogicalKey::Character& c) {
                                    // A letter as on the key cap; anything else as typed.
                                    if (c.text.size() == 1 && c.text[0] >= 'a' && c.text[0] <= 'z') {
                                      return std::string(1, static_cast<char>(c.text[0] - 'a' + 'A'));
                                    }
                                    return c.text;
                                  },
                                  [](const keys::LogicalKey::Unidentified&) { return std::string("Unknown key"); },
                              },
                              logical.value);
          },
          [](const keys::PhysicalKey& physical) {
            return std::visit(Overloaded{
                                  [](keys::KeyCode code) {
                                    // "KeyK" and "Digit1" are the K and 1 keys.
                                    std::string_view name = keys::key_code_name(code);
                                    for (std::string_view prefix : {"Key", "Digit"}) {
                                      // The length test limits the cut to names with exactly one
                                      // character after the prefix: "KeyK" is 3 + 1 long and
                                      // becomes "K", while "F5" stays whole.
                                      if (name.size() == prefix.size() + 1 && name.starts_with(prefix)) {
                                        name.remove_prefix(prefix.size());
                                      }
                                    }
                                    return std::string(name);
                                  },
                                  [](const keys::NativeKeyCode& native) {
                                    return "Unknown key (" + native.text() + ")";
                                  },
                              },
                              physical.value);
          },
      },
      key.value);
}

// The modifiers held, as logical named keys in the order Control, Alt,
// Shift, Super.
KeyList held_modifiers(const keys::ModifierSet& m) {
  // The order is fixed whatever order the keys went down in, so Shift then Ctrl gives the same
  // list as Ctrl then Shift.
  KeyList keys;
  if (m.control) keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Control));
  if (m.alt) keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Alt));
  if (m.shift) keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Shift));
  if (m.logo) keys.push_back(keys::MaybePhysicalKey::named(keys::NamedKey::Super));
  return keys;
}

}  // namespace

// The fixed size policy ties the width to sizeHint(), so whatever changes the shown text also has
// to call updateGeometry().
HotkeyInput::HotkeyInput(int height, KeyList keys, OnChange on_change, bool physical, QWidget* parent)
    : QWidget(parent), height_(height), keys_(std::move(keys)), on_change_(std::move(on_change)), physical_(physical) {
  setFocusPolicy(Qt::ClickFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

std::string HotkeyInput::create_text(const KeyList& keys, bool listening) {
  // The listening flag matters only for an empty list; a list with keys reads the same during and
  // after recording.
  if (keys.empty()) return listening ? "listening..." : "click to record";
  std::string text;
  for (const auto& key : keys) {
    if (!text.empty()) text += "+";
    text += item_text(key);
  }
  return text;
}

// Does not call on_change_, so the owner can call this from inside that callback without a loop. A
// recording in progress goes on.
void HotkeyInput::set_keys(KeyList keys) {
  keys_ = std::move(keys);
  updateGeometry();
  update();
}

void HotkeyInput::report(const KeyList& keys) const {
  if (on_change_) on_change_(keys);
}

QSize HotkeyInput::sizeHint() const {
  const QString text = QString::fromStdString(create_text(keys_, listening_));
  return {fontMetrics().horizontalAdvance(text), height_};
}

bool HotkeyInput::event(QEvent* event) {
  if (listening_) {
    // While recording, the window's shortcuts and focus keys (Tab) must not
    // take the press before it is recorded.
    if (event->type() == QEvent::ShortcutOverride) {
      // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
      // triggering a shortcut.
      event->accept();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      // Called directly because QWidget::event would use Tab to move the focus. The result follows
      // the accepted flag, so a press that keyPressEvent ignores travels on to the parent.
      keyPressEvent(static_cast<QKeyEvent*>(event));
      return event->isAccepted();
    }
  }
  return QWidget::event(event);
}

void HotkeyInput::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  // Set before the report, so an owner that answers with set_keys({}) gets the "listening..."
  // text. Focus is needed for the key presses to arrive here.
  listening_ = true;
  setFocus(Qt::MouseFocusReason);
  report({});
  updateGeometry();
  update();
  event->accept();
}

void HotkeyInput::keyPressEvent(QKeyEvent* event) {
  if (!listening_) {
    event->ignore();
    return;
  }
  const KeyPress press = key_press_from_event(*event);
  keys::ModifierSet held = press.modifiers;
  if (is_modifier_key(press.logical)) {
    // Some platforms report a modifier's own press without its flag.
    const auto named = std::get<keys::NamedKey>(press.logical.value);
    // With Ctrl held and Shift's own press arriving without its flag, held becomes Control and
    // Shift, and both are reported.
    held.control = held.control || named == keys::NamedKey::Control;
    held.alt = held.alt || named == keys::NamedKey::Alt;
    held.shift = held.shift || named == keys::NamedKey::Shift;
    held.logo = held.logo || named == keys::NamedKey::Super;
    report(held_modifiers(held));
    event->accept();
    return;
  }
  // Cleared before the report, so the callback already sees listening() as false.
  listening_ = false;
  KeyList keys = held_modifiers(held);
  // Only this last key follows physical_; the modifiers before it are logical in both modes. It
  // has to come last, since create_text joins the list in order.
  keys.push_back(physical_ ? keys::MaybePhysicalKey{press.physical} : keys::MaybePhysicalKey{press.logical});
  report(keys);
  // Needed even if the owner never calls set_keys: an empty list changes from "listening..." to
  // "click to record", which has another width.
  updateGeometry();
  update();
  // The final press is not consumed: other handlers of the window see it too.
  event->ignore();
}

void HotkeyInput::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  const QString text = QString::fromStdString(create_text(keys_, listening_));
  // Vertically centred in the field's height; the line is 1.3 times the font size.
  const int line = static_cast<int>(static_cast<float>(font().pixelSize() > 0 ? font().pixelSize() : fontMetrics().height()) *
                                    kLineHeightFactor);
  // A 20 pixel font gives a line of 26, so a field 40 high starts the text at 7. A line taller
  // than the field starts at 0 instead of above the edge.
  const int top = std::max(0, (height() - line) / 2);
  painter.drawText(QRect(0, top, width(), std::max(line, fontMetrics().height())), Qt::AlignLeft | Qt::AlignVCenter,
                   text);
}

}  // namespace korvel::ui::hotkeys
