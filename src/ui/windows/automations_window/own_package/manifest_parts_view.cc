/*
 * Provides the building blocks that the manifest editor and its tabs share. Controls built here
 * report through callbacks, and the list editor also leaves refreshers that later write the
 * draft's values back into its inputs. Those refreshers keep plain widget pointers, so the caller
 * must clear them when it replaces the widgets. drop_focus_within belongs to the same replacement
 * and has to run before it.
 */
#include "ui/windows/automations_window/own_package/manifest_parts_view.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/view_kit/boxes.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;
namespace {

namespace button = theme::builtins::button;

// A button whose content is a row of labels: its padding is the row's
// margins, and it is as large as the row wants.
QPushButton* content_button(view_kit::ButtonLook look, view_kit::Padding p, std::initializer_list<QLabel*> parts,
                            int spacing, std::function<void()> pressed) {
  auto* b = new QPushButton;
  // The look gets no padding of its own, as the layout's margins supply it; otherwise the space
  // would be added twice.
  view_kit::style_button(b, look, {0, 0, 0, 0});
  auto* layout = new QHBoxLayout(b);
  layout->setContentsMargins(p.left, p.top, p.right, p.bottom);
  layout->setSpacing(spacing);
  for (QLabel* part : parts) {
    // Lets clicks and hovering on the labels reach the button beneath them.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
    layout->addWidget(part);
  }
  // A push button works out its size from its own text and icon, which are empty here, so the size
  // is taken from the row of labels.
  b->setFixedSize(layout->sizeHint());
  // Calling an empty std::function throws, so without a handler nothing is connected.
  if (pressed) QObject::connect(b, &QPushButton::clicked, b, std::move(pressed));
  return b;
}

}  // namespace

// The count label starts empty and is filled by set_tab_count, so first display and later updates
// follow one rule.
TabButton tab_button(std::uint8_t current, std::uint8_t tab, const QString& text, bool counted, std::size_t count,
                     std::function<void()> pressed) {
  TabButton out;
  auto* name = label(text, 13);
  out.count = label({}, 11, TextStyle::Faint);
  out.button = content_button(current == tab ? button::list_item_selected : button::list_item, {6, 12, 6, 12},
                              {name, out.count}, 6, std::move(pressed));
  out.button->setObjectName(QStringLiteral("manifest-tab-%1").arg(tab));
  // Has to follow content_button: by then the label sits inside the button, whereas showing a
  // label without a parent would open it as a window of its own.
  set_tab_count(out, counted, count);
  return out;
}

// For a counted tab, 3 shows "3", while 0 hides the label; an uncounted tab hides it whatever the
// count. Both pointers in `tab` must be set.
void set_tab_count(const TabButton& tab, bool counted, std::size_t count) {
  const bool shown = counted && count > 0;
  set_label(tab.count, shown ? std::to_string(count) : std::string());
  tab.count->setVisible(shown);
  // The button's size is fixed, so it must be taken again after the text and visibility are set:
  // going from 9 to 10 needs more width, and a hidden count no longer takes any.
  tab.button->setFixedSize(tab.button->layout()->sizeHint());
}

QLabel* perm_note() { return muted(QStringLiteral("A sandboxed install is denied anything not listed here."), 11); }

QPushButton* add_button(const QString& text, std::function<void()> pressed, const QString& id) {
  auto* plus = glyph(0xF64D, 12);
  auto* b = content_button(button::secondary, {5, 10, 5, 10}, {plus, label(text, 13)}, 6, std::move(pressed));
  if (!id.isEmpty()) b->setObjectName(id);
  return b;
}

// Builds one input and one remove button per entry, each bound to its row number. `rows` fills the
// inputs now and `d.list(field)` fills them later, so both must stand for the same list. Adding or
// removing a row only sends an edit; the caller has to build the list again when the number of
// rows changes.
QWidget* list_editor(const QString& title, const QString& hint, ListField field, const std::vector<std::string>& rows,
                     const QString& placeholder, const QString& noun, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 6);
  col->addWidget(section_label(title));
  if (!hint.isEmpty()) col->addWidget(muted(hint, 11));
  const QString prefix = QStringLiteral("manifest-list-%1-").arg(static_cast<int>(field));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    QHBoxLayout* line = nullptr;
    QWidget* row = row_box(line, 8);
    QLineEdit* text = input((prefix + QStringLiteral("row-%1").arg(r)).toStdString(), placeholder, 14,
                            [send, field, r](std::string t) {
                              send({.op = Op::SetListRow, .text = std::move(t), .field = field, .index = r});
                            });
    set_text(text, rows[r]);
    line->addWidget(text, 1);
    line->addWidget(view_kit::icon_button(kRemoveGlyph, 14, {8, 8, 8, 8}, [send, field, r] { send({.op = Op::RemoveListRow, .field = field, .index = r}); },
                                prefix + QStringLiteral("remove-%1").arg(r)));
    col->addWidget(row);
    refresh.push_back([text, field, r](const ManifestDraft& d) {
      // Guards against a draft with fewer rows than were built: with three inputs and two entries
      // left, the third input is skipped instead of reading past the end.
      if (r < d.list(field).size()) set_text(text, d.list(field)[r]);
    });
  }
  if (rows.empty()) col->addWidget(faint(QStringLiteral("None."), 12));
  QHBoxLayout* end = nullptr;
  QWidget* add = row_box(end, 0);
  end->addWidget(add_button(QStringLiteral("Add %1").arg(noun), [send, field] { send({.op = Op::AddListRow, .field = field}); },
                            prefix + QStringLiteral("add")));
  end->addStretch(1);
  col->addWidget(add);
  return box;
}

QWidget* field_row(const QString& caption, QWidget* element) {
  QHBoxLayout* line = nullptr;
  QWidget* row = row_box(line, 12);
  auto* name = label(caption, 13, TextStyle::Secondary);
  // The fixed width lines up the inputs of rows placed under each other. With the top alignment
  // below, the caption stays level with the first line of a taller element.
  name->setFixedSize(104, 34);
  name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  line->addWidget(name, 0, Qt::AlignTop);
  line->addWidget(element, 1);
  return row;
}

void drop_focus_within(QWidget* part) {
  QWidget* focus = QApplication::focusWidget();
  // isAncestorOf is false for the widget itself, so a focus on `part` is tested separately. A
  // focus elsewhere is left alone.
  if (part == nullptr || focus == nullptr || (focus != part && !part->isAncestorOf(focus))) return;
  // The holder stays: with the focus there, Qt has nothing to hand it on to.
  if (QWidget* holder = part->parentWidget()) {
    holder->setFocus(Qt::OtherFocusReason);
  } else {
    focus->clearFocus();
  }
}

// Returns the whole row, so the caller can show or hide dot and text together.
QWidget* unsaved_marker(const QString& id) {
  QHBoxLayout* marker = nullptr;
  QWidget* box = row_box(marker, 12);
  auto* dot = label(QString::fromUtf8("●"), 9);
  dot->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                         .arg(rgba(theme::to_qcolor(theme::mix(view_kit::dialog_theme().accent, theme::kWhite, 0.45F)))));
  marker->addWidget(dot);
  marker->addWidget(label(QStringLiteral("Unsaved changes"), 13, TextStyle::Secondary));
  box->setObjectName(id);
  return box;
}

QWidget* card(QWidget* content, int vertical, int horizontal, bool surface) {
  return view_kit::card(content, vertical, horizontal, QStringLiteral("manifest-card"), surface);
}

QLabel* muted(const QString& text, int size, bool wrap) {
  auto* l = label(text, size, TextStyle::Secondary);
  l->setWordWrap(wrap);
  return l;
}

QLabel* faint(const QString& text, int size) { return label(text, size, TextStyle::Faint); }

}  // namespace korvel::ui::automations_window::own_package
