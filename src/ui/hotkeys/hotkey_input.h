#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "core/keys/keymap.h"

// A click-to-record field for a key combination: a click starts
// recording, and the following presses are reported as the modifier keys
// held followed by the key pressed. The owner keeps the recorded list and
// hands it back with set_keys.
namespace korvel::ui::hotkeys {

using KeyList = std::vector<keys::MaybePhysicalKey>;

class HotkeyInput : public QWidget {
 public:
  using OnChange = std::function<void(const KeyList&)>;

  // `physical`: record the pressed key's position instead of its meaning.
  HotkeyInput(int height, KeyList keys, OnChange on_change, bool physical, QWidget* parent = nullptr);

  // The text that shows a combination: "Ctrl+Shift+K", "Ctrl+F5", or
  // "listening..." / "click to record" for an empty list.
  [[nodiscard]] static std::string create_text(const KeyList& keys, bool listening);

  void set_keys(KeyList keys);
  [[nodiscard]] const KeyList& keys() const { return keys_; }
  [[nodiscard]] bool listening() const { return listening_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void report(const KeyList& keys) const;

  int height_;
  KeyList keys_;
  OnChange on_change_;
  bool physical_;
  bool listening_ = false;
};

}  // namespace korvel::ui::hotkeys
