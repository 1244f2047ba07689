#pragma once

// The small pieces the manifest editor's tabs are built from: the tab
// buttons, the sandbox note, the editable text list with its add button,
// icon buttons, labelled rows and boxes. Every control sends one edit of the
// draft; the values it shows are set again in place by the refreshers it
// leaves behind, so typing keeps its focus while the tab stays.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QString>

#include "core/package_plan/manifest_draft.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/refreshers.h"

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;
class QWidget;

namespace korvel::ui::automations_window::own_package {

using package_plan::ListField;
using package_plan::ManifestDraft;
using package_plan::ManifestEdit;
using Op = ManifestEdit::Op;

using SendEdit = std::function<void(ManifestEdit)>;
// Sets what each control shows to the draft's value.
using Refreshers = view_kit::Refreshers<ManifestDraft>;

// A tab header: the label, then the count (faint, 11 px) when `counted` and
// above zero; selected when `tab` is `current`.
struct TabButton {
  QPushButton* button = nullptr;
  QLabel* count = nullptr;
};
TabButton tab_button(std::uint8_t current, std::uint8_t tab, const QString& label, bool counted, std::size_t count,
                     std::function<void()> pressed);
void set_tab_count(const TabButton& tab, bool counted, std::size_t count);

// "A sandboxed install is denied anything not listed here."
QLabel* perm_note();

// The plus glyph and the label, in the secondary look.
QPushButton* add_button(const QString& label, std::function<void()> pressed, const QString& id = {});
// The remove glyph of list rows, options, parameters and columns.
inline constexpr char16_t kRemoveGlyph = 0xF78B;

// The title, the hint when there is one, a text input and a remove button
// per row (or "None."), then "Add <noun>". Object names:
// "manifest-list-<field>-row-<r>", "-remove-<r>", "-add".
QWidget* list_editor(const QString& title, const QString& hint, ListField field, const std::vector<std::string>& rows,
                     const QString& placeholder, const QString& noun, const SendEdit& send, Refreshers& refresh);

// The label in a 104 × 34 cell (13 px, muted), then the element, 12 px apart.
QWidget* field_row(const QString& label, QWidget* element);

using view_kit::column_box;
using view_kit::row_box;
// The kit's card, named "manifest-card".
QWidget* card(QWidget* content, int vertical_padding, int horizontal_padding, bool surface = false);

// Before `part` is replaced: a focus inside it moves to the part's holder.
// Qt would hand it to the next widget of the focus chain, which for a part
// built anew is at the scene's foot, and the scroll area would follow it.
void drop_focus_within(QWidget* part);

// The accent dot and "Unsaved changes": edits not yet written to disk.
QWidget* unsaved_marker(const QString& id);

// A label of the editor's muted (55 %) or faint (38 %) text.
QLabel* muted(const QString& text, int size, bool wrap = true);
QLabel* faint(const QString& text, int size);

}  // namespace korvel::ui::automations_window::own_package
