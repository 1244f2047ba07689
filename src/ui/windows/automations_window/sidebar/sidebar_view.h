#pragma once

// The Automations window's left column: the New button and its menu, the
// search box, the filter chips with their counts, the create shortcut, the
// sections of rows and the footer. Rebuilt in parts, each when what gives
// it its shape changes; the search box stays, so typing keeps its focus.
// The rows are one painted list: only those on screen are drawn, and a
// change of selection or filter moves no widget.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <QWidget>

#include "ui/view_kit/region.h"
#include "ui/view_kit/row_list.h"
#include "ui/windows/automations_window/sidebar/sidebar_rows.h"
#include "ui/windows/automations_window/state.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvel::ui::automations_window::sidebar {

class SidebarView : public QWidget {
 public:
  using Sink = std::function<void(Message)>;
  explicit SidebarView(Sink sink, QWidget* parent = nullptr);

  ~SidebarView() override;
  SidebarView(const SidebarView&) = delete;
  SidebarView& operator=(const SidebarView&) = delete;

  void sync(const State& window);

  // The rows the list holds, in order (section captions left out), and
  // where one is in the list; for tests and screenshots.
  [[nodiscard]] std::vector<const sidebar::Row*> shown_rows() const;
  [[nodiscard]] QRect row_rect(const sidebar::Row* row) const;
  [[nodiscard]] view_kit::RowList* list() const { return list_; }

 private:
  struct Look;
  // A caption (no row) or a row of a section.
  struct Line {
    std::string_view title;
    const sidebar::Row* row = nullptr;
  };

  void show_sections(std::vector<sidebar::Section> sections);
  [[nodiscard]] int line_height(const Line& line) const;
  void paint_line(QPainter& painter, const QRect& rect, std::size_t index, view_kit::RowList::RowState state) const;
  void press_line(std::size_t index, QPoint at);

  Sink sink_;
  std::unique_ptr<Look> look_;
  QWidget* menu_ = nullptr;
  QLineEdit* search_ = nullptr;
  QPushButton* clear_ = nullptr;
  QVBoxLayout* chips_place_ = nullptr;
  QWidget* chips_ = nullptr;
  QVBoxLayout* shortcut_place_ = nullptr;
  QWidget* shortcut_ = nullptr;
  view_kit::RowList* list_ = nullptr;
  std::vector<sidebar::Section> sections_;
  std::vector<Line> lines_;
  // The state the list was last worked out from.
  const State* shown_ = nullptr;
  std::uint64_t shown_revision_ = 0;
  QLabel* server_ = nullptr;
  QLabel* errors_ = nullptr;
  view_kit::Region<std::tuple<std::uint8_t, std::array<std::size_t, 7>>> chips_region_;
  view_kit::Region<std::uint8_t> shortcut_region_;
};

}  // namespace korvel::ui::automations_window::sidebar
