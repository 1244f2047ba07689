#pragma once

// The card that announces a newer version, over the whole window on a
// dimmed backdrop; a press on the backdrop means "Remind me later".

#include <functional>

#include <QWidget>

#include "ui/windows/korvel_window/korvel_window.h"

class QLabel;

namespace korvel::ui::korvel_window {

class UpdateCard : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  UpdateCard(Sink sink, QWidget* parent);

  void set_version(const std::string& version);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Sink sink_;
  QLabel* ready_ = nullptr;
};

}  // namespace korvel::ui::korvel_window
