/*
 * Shows an installed package's README or its source files, with the file list beside a preview.
 * InstalledFiles::sync compares a small key taken from the window's state and calls build only
 * when that key changes; build then makes the whole view anew. Clicks change nothing here: tabs
 * and file rows send messages through the sink, and the result shows at the next sync.
 * selected_preview serves both sync and source_box, so the key and the drawn preview come from the
 * same lookup.
 */
#include "ui/windows/automations_window/installed/installed_files_view.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/installed/installed_logic.h"
#include "ui/windows/automations_window/records.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/package_parts.h"
#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::installed {

// The window's shared view parts.
using namespace view;

namespace {

namespace button = theme::builtins::button;
using records::FilePreview;
namespace preview = records::preview;

// Finds the selected file among the resolved modules and returns its preview. The two results tell
// the cases apart: a null `*module` means no module matches the selection, while a set module with
// a null return means its source has no preview yet.
const records::FilePreview* selected_preview(const State& w, const cloud::registry::ResolvedModuleWire** module) {
  *module = nullptr;
  // Without a resolution or a selection there is nothing to look up; `*module` is already null by
  // now.
  if (!w.open_resolution || !w.installed_file) return nullptr;
  for (const auto& m : w.open_resolution->modules) {
    if (m.subpath == *w.installed_file) {
      *module = &m;
      // Previews are keyed by content hash, not by path, so two files with the same content share
      // one.
      const auto it = w.source_previews.find(m.content_hash);
      return it == w.source_previews.end() ? nullptr : it->second.get();
    }
  }
  return nullptr;
}

// Fills the preview or README area with a wrapped message; the stretch below keeps it at the top.
QWidget* placeholder(const std::string& message) {
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("source-placeholder"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 10, 10, 10);
  auto* l = label(q(message), 13, TextStyle::Secondary);
  l->setObjectName(QStringLiteral("source-message"));
  l->setWordWrap(true);
  column->addWidget(l);
  column->addStretch(1);
  return box;
}

// The warning about hidden characters sits above the code and appears only if the preview was
// flagged. The code takes all the remaining height.
QWidget* code_view(const preview::Text& text) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 6);
  if (text.hidden_chars) {
    auto* warn = label(QStringLiteral("Heads up: this file contains bidirectional or invisible control characters, so "
                                      "the text shown may not match what actually runs."),
                       11, TextStyle::Secondary);
    warn->setWordWrap(true);
    auto* card = faint_card(warn, 8);
    card->setObjectName(QStringLiteral("hidden-chars-warning"));
    column->addWidget(card);
  }
  // A plain text view draws no markup and no link; the text it gets has
  // every control and hidden character spelled out.
  auto* code = new QPlainTextEdit;
  code->setObjectName(QStringLiteral("source-code"));
  code->setReadOnly(true);
  // Long lines scroll sideways instead of wrapping, so each line shown is one line of the text.
  code->setLineWrapMode(QPlainTextEdit::NoWrap);
  code->setFrameShape(QFrame::NoFrame);
  code->setPlainText(q(installed::visible_source_text(text.text)));
  QFont font(QStringLiteral("Geist Mono"));
  font.setPixelSize(12);
  code->setFont(font);
  code->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; padding: 10px; }"));
  column->addWidget(code, 1);
  return box;
}

// Picks exactly one inner widget, a message or the code, and frames it. The order of the tests
// matters: each branch relies on the ones before it, so `shown` is read only once a resolution, a
// selected file and its module are known to exist.
QWidget* source_box(const State& w) {
  QWidget* inner = nullptr;
  const cloud::registry::ResolvedModuleWire* module = nullptr;
  const FilePreview* shown = selected_preview(w, &module);
  if (!w.open_resolution) {
    inner = placeholder("Loading…");
  } else if (w.open_resolution->modules.empty()) {
    inner = placeholder("This package ships no source files.");
  } else if (!w.installed_file) {
    inner = placeholder("Select a file to view its source.");
  } else if (!module) {
    // Reached when the selected path is not in the current resolution, for instance after another
    // version was resolved.
    inner = placeholder("This file is no longer part of the package.");
  } else if (!shown || std::holds_alternative<preview::Loading>(shown->value)) {
    // A preview that has no entry yet reads the same as one that is loading. This test must stay
    // ahead of the others, which dereference `shown`.
    inner = placeholder("Fetching source…");
  } else if (const auto* b = std::get_if<preview::Binary>(&shown->value)) {
    inner = placeholder(fmt::format("Binary file ({}) — not shown.", installed::human_size(b->size)));
  } else if (const auto* t = std::get_if<preview::TooLarge>(&shown->value)) {
    inner = placeholder(fmt::format("File is {} — too large to preview (limit {}).", installed::human_size(t->size),
                                    installed::human_size(installed::kPreviewLimit)));
  } else if (const auto* e = std::get_if<preview::Error>(&shown->value)) {
    inner = placeholder(fmt::format("Couldn't load source: {}\nRe-select the file to try again.", e->message));
  } else {
    // std::get throws if the preview is not Text, so a new kind of preview needs its own branch
    // above.
    inner = code_view(std::get<preview::Text>(shown->value));
  }
  const auto& look = view_kit::dialog_theme();
  QColor edge = theme::to_qcolor(look.text);
  // The border is the theme's text color at 10% opacity, so it follows the theme.
  edge.setAlphaF(0.10);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("source-box"));
  // Lets a plain QWidget paint the background from its style sheet. The "#source-box" selector
  // keeps the border off the widgets inside.
  box->setAttribute(Qt::WA_StyledBackground, true);
  box->setStyleSheet(QStringLiteral("#source-box { background: %1; border: 1px solid %2; border-radius: 6px; }")
                         .arg(rgba(theme::to_qcolor(look.background)), rgba(edge)));
  // The same height as the file list, so the two line up side by side.
  box->setFixedHeight(320);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(inner);
  return box;
}

// The row keeps its own copy of the message and the sink, and passes the message on at each click.
QWidget* file_row(const std::string& name, bool selected, Message m, const Sink& sink) {
  auto* row = new ClickRow([sink, m = std::move(m)] { sink(m); });
  row->setObjectName(QStringLiteral("file-row"));
  row->set_selected(selected);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 5, 8, 5);
  layout->setSpacing(8);
  layout->addWidget(glyph(u'\uF3DA', 12, TextStyle::Secondary));
  auto* n = label(q(name), 12, TextStyle::Default, QStringLiteral("Geist Mono"));
  n->setObjectName(QStringLiteral("file-name"));
  layout->addWidget(n, 1);
  return row;
}

// `value` is what the tab stands for (true for Source, false for README), and `current` is what is
// shown now. The tab is drawn selected when they are equal: with `current` true, only Source is.
QPushButton* tab(bool current, bool value, const QString& caption, const Sink& sink) {
  return view_kit::button(caption, current == value ? button::list_item_selected : button::list_item, {6, 12, 6, 12},
                          [sink, value] { sink(message::ShowInstalledSource{value}); }, 13,
                          value ? QStringLiteral("tab-source") : QStringLiteral("tab-readme"));
}

}  // namespace

InstalledFiles::InstalledFiles(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("installed-files"));
  holder_ = new QVBoxLayout(this);
  holder_->setContentsMargins(0, 0, 0, 0);
}

// The resolution and the preview are compared by address, not by content. A loaded source
// therefore has to arrive as a new FilePreview object, as when a Loading entry is replaced; one
// changed in place would leave the old view standing. Selecting another file or tab changes the
// key directly.
void InstalledFiles::sync(const State& w) {
  const cloud::registry::ResolvedModuleWire* module = nullptr;
  const auto* shown = selected_preview(w, &module);
  region_.update(std::tuple{w.show_source, static_cast<const void*>(w.open_resolution.get()), w.installed_file,
                            static_cast<const void*>(shown)},
                 [&] { view_kit::replace_widget(holder_, shown_, build(w)); });
}

// Reads everything from `w` and keeps no widget pointers, so nothing has to be carried over from
// the view it replaces.
QWidget* InstalledFiles::build(const State& w) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 12);
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(4);
  tabs->addWidget(tab(w.show_source, false, QStringLiteral("README"), sink_));
  tabs->addWidget(tab(w.show_source, true, QStringLiteral("Source"), sink_));
  tabs->addStretch(1);
  column->addLayout(tabs);
  if (!w.show_source) {
    if (!w.open_resolution || !w.open_resolution->readme) {
      column->addWidget(placeholder("No README."));
    } else {
      column->addWidget(markdown_view(*w.open_resolution->readme, sink_));
    }
    // The README view ends here; the file list and the preview are built only for the Source tab.
    return box;
  }
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  QVBoxLayout* list_column = nullptr;
  QWidget* list = view_kit::column_box(list_column, 2);
  if (w.open_resolution) {
    for (const auto& m : w.open_resolution->modules) {
      // The path is both the row's caption and the message's content, the same value
      // selected_preview later matches against `subpath`.
      list_column->addWidget(file_row(m.subpath, w.installed_file && *w.installed_file == m.subpath,
                                      message::SelectInstalledFile{m.subpath}, sink_));
    }
  }
  // Keeps a short list at the top instead of spreading its rows over the full height.
  list_column->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(QStringLiteral("file-list"));
  // The row column takes the width of the scroll area, which fits with the horizontal scroll bar
  // being off.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // No box of its own: the rows sit on the scene's background.
  list->setObjectName(QStringLiteral("file-list-rows"));
  list->setAttribute(Qt::WA_StyledBackground, true);
  list->setStyleSheet(QStringLiteral("#file-list-rows { background: transparent; }"));
  scroll->setStyleSheet(QStringLiteral("QScrollArea#file-list { background: transparent; }"));
  // The viewport is a widget of its own and would otherwise fill in its background behind the
  // transparent rows.
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setWidget(list);
  scroll->setFixedWidth(220);
  scroll->setFixedHeight(320);
  row->addWidget(scroll);
  // The preview takes all the width left beside the fixed file list.
  row->addWidget(source_box(w), 1);
  column->addLayout(row);
  return box;
}

}  // namespace korvel::ui::automations_window::installed
