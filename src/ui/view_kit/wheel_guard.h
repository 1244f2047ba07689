#pragma once

// Pick lists, spin boxes and sliders that leave the mouse wheel to the page
// they lie in until the user has clicked (or tabbed) into them: scrolling a
// window past a control never changes its value, and so never saves one the
// user did not choose. The keyboard, the popup and a drag still pick, and a
// control with the focus takes the wheel as Qt's own does.

#include <utility>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QSpinBox>
#include <QWheelEvent>

namespace korvel::ui::view_kit {

template <class Control>
class WheelGuarded : public Control {
 public:
  template <class... Args>
  explicit WheelGuarded(Args&&... args) : Control(std::forward<Args>(args)...) {
    // The wheel hands no focus either (Qt's WheelFocus would).
    this->setFocusPolicy(Qt::StrongFocus);
  }

 protected:
  void wheelEvent(QWheelEvent* event) override {
    if (this->hasFocus()) {
      Control::wheelEvent(event);
      return;
    }
    // Ignored, the event goes on to the parents: the scroll area scrolls.
    event->ignore();
  }
};

using PickList = WheelGuarded<QComboBox>;
using SpinBox = WheelGuarded<QSpinBox>;
using DoubleSpinBox = WheelGuarded<QDoubleSpinBox>;
using Slider = WheelGuarded<QSlider>;

}  // namespace korvel::ui::view_kit
