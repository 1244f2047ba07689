#include "ui/windows/automations_window/view/scenes.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/package_plan/folder_tree.h"
#include "core/store/runtime_catalogue.h"
#include "theme/builtins.h"
#include "ui/hotkeys/hotkey_input.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/automations_window/editors/tester.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/store_inspector/json_rows.h"
#include "ui/windows/automations_window/view/code_editor.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view {

namespace {

using model::NodeStatus;
namespace button = theme::builtins::button;

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLineEdit* input(std::string_view id, const QString& placeholder, int size, std::function<void(std::string)> changed,
                 std::function<void()> submit = {}) {
  auto* field = view_kit::text_input(id, placeholder, {}, std::move(changed), std::move(submit));
  QFont font = field->font();
  font.setPixelSize(size);
  field->setFont(font);
  field->setMinimumHeight(30);
  return field;
}

void set_text(QLineEdit* field, const std::string& value) { view_kit::set_live_text(field, QString::fromStdString(value)); }

void set_label(QLabel* l, const std::string& value) { view_kit::set_live_text(l, QString::fromStdString(value)); }

QWidget* hrule() {
  auto* rule = new QWidget;
  rule->setFixedHeight(1);
  rule->setAttribute(Qt::WA_StyledBackground);
  rule->setStyleSheet(QStringLiteral("background: %1;").arg(rgba(theme::to_qcolor(view_kit::dialog_theme().divider))));
  return rule;
}

// The title block of every editor: dot, title, trailing part; the subtitle
// and aside under it; a rule.
struct Header {
  QWidget* widget = nullptr;
  QWidget* dot = nullptr;
  QLabel* title = nullptr;
  QLabel* subtitle = nullptr;
};

Header scene_header(QWidget* trailing, QWidget* aside) {
  Header h;
  h.widget = new QWidget;
  auto* column = new QVBoxLayout(h.widget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  auto* top = new QHBoxLayout;
  top->setSpacing(10);
  h.dot = status_dot(NodeStatus::Enabled);
  h.title = label({}, 30, Tone::Regular, QStringLiteral("Geist"));
  h.title->setObjectName(QStringLiteral("scene-title"));
  top->addWidget(h.dot, 0, Qt::AlignVCenter);
  top->addWidget(h.title, 0, Qt::AlignVCenter);
  top->addStretch(1);
  if (trailing) top->addWidget(trailing, 0, Qt::AlignVCenter);
  column->addLayout(top);
  h.subtitle = label({}, 13, Tone::Muted);
  h.subtitle->setObjectName(QStringLiteral("scene-subtitle"));
  auto* under = new QHBoxLayout;
  under->setSpacing(10);
  under->addWidget(h.subtitle);
  under->addStretch(1);
  if (aside) under->addWidget(aside);
  column->addLayout(under);
  column->addSpacing(8);
  column->addWidget(hrule());
  return h;
}

// The folders a working copy can move to: the top level, every folder of
// the tree in byte order, and its own when missing.
std::vector<std::optional<std::string>> folder_choices(const AutomationsWindow& w,
                                                       const std::optional<std::string>& own) {
  std::vector<std::optional<std::string>> out{std::nullopt};
  auto paths = model::all_folder_paths(w.scripts);
  std::sort(paths.begin(), paths.end());
  for (auto& p : paths) out.emplace_back(std::move(p));
  if (own && std::find(out.begin(), out.end(), own) == out.end()) out.push_back(own);
  return out;
}

class FolderPicker : public QWidget {
 public:
  explicit FolderPicker(const Sink& sink) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label(QStringLiteral("Folder"), 13));
    combo_ = new QComboBox;
    combo_->setObjectName(QStringLiteral("automations-folder"));
    QFont font = combo_->font();
    font.setPixelSize(13);
    combo_->setFont(font);
    combo_->setMinimumWidth(160);
    row->addWidget(combo_);
    QObject::connect(combo_, &QComboBox::activated, this, [this, sink](int index) {
      if (index >= 0 && static_cast<std::size_t>(index) < choices_.size()) sink(message::SetScriptFolder{choices_[index]});
    });
  }
  void sync(const AutomationsWindow& w, const std::optional<std::string>& own) {
    auto choices = folder_choices(w, own);
    const QSignalBlocker quiet(combo_);
    if (choices != choices_) {
      choices_ = std::move(choices);
      combo_->clear();
      for (const auto& c : choices_) combo_->addItem(c ? QString::fromStdString(*c) : QStringLiteral("(top level)"));
    }
    const auto at = std::find(choices_.begin(), choices_.end(), own) - choices_.begin();
    if (combo_->currentIndex() != at) combo_->setCurrentIndex(static_cast<int>(at));
  }

 private:
  QComboBox* combo_;
  std::vector<std::optional<std::string>> choices_;
};

// The tester under the alias's pattern or the trigger's rows.
class Tester : public QWidget {
 public:
  Tester(bool alias, const Sink& sink) {
    setObjectName(QStringLiteral("tester-box"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#tester-box { border: 1px solid %1; border-radius: 6px; }")
                      .arg(rgba(theme::to_qcolor(view_kit::dialog_theme().border))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(label(alias ? QStringLiteral("TEST AGAINST A COMMAND") : QStringLiteral("TEST AGAINST A LINE"), 10,
                            Tone::Muted));
    sample_ = input("automations-tester-input",
                    alias ? QStringLiteral("k goblin") : QStringLiteral("You are badly hurt and bleeding."), 13,
                    [sink](std::string text) { sink(message::TesterInputChanged{std::move(text)}); });
    column->addWidget(sample_);
    auto* status = new QHBoxLayout;
    status->setSpacing(6);
    dot_ = status_dot(NodeStatus::Disabled);
    text_ = label({}, 12);
    text_->setObjectName(QStringLiteral("tester-status"));
    status->addWidget(dot_);
    status->addWidget(text_);
    status->addStretch(1);
    column->addLayout(status);
  }
  void sync(const AutomationsWindow& w, const editors::TesterOutcome& outcome) {
    set_text(sample_, w.tester_input);
    set_status(dot_, outcome.status);
    view_kit::set_live_text(text_, q(outcome.text));
    const QString sheet = QStringLiteral("color: %1;").arg(rgba(status_color(view_kit::dialog_theme(), outcome.status)));
    if (text_->styleSheet() != sheet) text_->setStyleSheet(sheet);
  }

 private:
  QLineEdit* sample_;
  QWidget* dot_;
  QLabel* text_;
};

// The foot of an editor: Delete (with its question), the unsaved mark,
// Discard and the save button.
class SaveBar : public QWidget {
 public:
  SaveBar(const Sink& sink, Message save, Message remove, Message discard) {
    setObjectName(QStringLiteral("save-bar"));
    setAttribute(Qt::WA_StyledBackground);
    const auto& t = view_kit::dialog_theme();
    setStyleSheet(QStringLiteral("#save-bar { background: %1; border: 1px solid %2; border-radius: 6px; }")
                      .arg(rgba(theme::to_qcolor(t.surface)), rgba(theme::to_qcolor(t.border))));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(12);
    delete_ = view_kit::button(QStringLiteral("Delete"), danger_button, {5, 10, 5, 10},
                               [sink, remove] { sink(remove); }, 13, QStringLiteral("save-bar-delete"));
    question_ = label({}, 13);
    cancel_ = view_kit::button(QStringLiteral("Cancel"), button::secondary, {5, 10, 5, 10},
                               [sink] { sink(message::CancelDelete{}); }, 13);
    mark_ = label(QStringLiteral("●"), 9);
    mark_->setStyleSheet(QStringLiteral("color: rgb(224, 138, 30);"));
    unsaved_ = label(QStringLiteral("Unsaved changes"), 13, Tone::Muted);
    discard_ = view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                [sink, discard] { sink(discard); }, 13, QStringLiteral("save-bar-discard"));
    save_ = view_kit::button({}, button::primary, {5, 10, 5, 10}, [sink, save] { sink(save); }, 13,
                             QStringLiteral("save-bar-save"));
    for (QWidget* part : {static_cast<QWidget*>(delete_), static_cast<QWidget*>(question_),
                          static_cast<QWidget*>(cancel_), static_cast<QWidget*>(mark_),
                          static_cast<QWidget*>(unsaved_)}) {
      row->addWidget(part);
    }
    row->addStretch(1);
    row->addWidget(discard_);
    row->addWidget(save_);
  }
  void sync(bool is_new, bool existing, bool dirty, bool asking, const QString& save_label, const QString& question) {
    setVisible(is_new || existing || dirty);
    delete_->setVisible(existing);
    question_->setVisible(asking);
    view_kit::set_live_text(question_, question);
    cancel_->setVisible(asking);
    mark_->setVisible(dirty && !asking);
    unsaved_->setVisible(dirty && !asking);
    discard_->setVisible(dirty && !asking);
    save_->setVisible(dirty && !asking);
    if (save_->text() != save_label) save_->setText(save_label);
  }

 private:
  QPushButton* delete_;
  QLabel* question_;
  QPushButton* cancel_;
  QLabel* mark_;
  QLabel* unsaved_;
  QPushButton* discard_;
  QPushButton* save_;
};

std::string_view kind_name(const ScriptDraft& d) {
  if (std::holds_alternative<AliasDraft>(d.kind)) return "Alias";
  if (std::holds_alternative<TriggerDraft>(d.kind)) return "Trigger";
  return "Hotkey";
}

std::string_view code_language(config::ScriptLang lang) {
  switch (lang) {
    case config::ScriptLang::JS: return "js";
    case config::ScriptLang::TS: return "ts";
    default: return "txt";
  }
}

class ScriptScene : public Scene {
 public:
  ScriptScene(const AutomationsWindow& w, const Sink& sink) : sink_(sink) {
    const auto& d = std::get<pane::ScriptEditor>(w.pane).draft;
    QVBoxLayout* column = nullptr;
    auto* body = pane_column(column, 16);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);

    auto* actions = new QWidget;
    auto* actions_row = new QHBoxLayout(actions);
    actions_row->setContentsMargins(0, 0, 0, 0);
    actions_row->setSpacing(14);
    language_ = badge({});
    pill_ = new PillSwitch(d.enabled, false, [sink] { sink(message::ToggleOpenEnabled{}); });
    actions_row->addWidget(language_);
    actions_row->addWidget(pill_);
    folder_ = new FolderPicker(sink);
    header_ = scene_header(actions, folder_);
    column->addWidget(header_.widget);
    error_ = new ErrorBar;
    column->addWidget(error_);

    const bool alias = std::holds_alternative<AliasDraft>(d.kind);
    const bool trigger = std::holds_alternative<TriggerDraft>(d.kind);
    name_ = input("automations-name",
                  alias ? QStringLiteral("e.g. kill") : trigger ? QStringLiteral("e.g. low-health-alert")
                                                                : QStringLiteral("e.g. north"),
                  14, [sink](std::string t) { sink(message::EditorNameChanged{std::move(t)}); },
                  [sink] { sink(message::SaveOpen{}); });
    column->addWidget(field_row(QStringLiteral("Name"), name_));
    if (alias) {
      pattern_ = input("automations-pattern", QStringLiteral("e.g. ^k (.+)$"), 14,
                       [sink](std::string t) { sink(message::AliasPatternChanged{std::move(t)}); });
      column->addWidget(field_row(QStringLiteral("Pattern"), pattern_));
      tester_ = new Tester(true, sink);
      column->addWidget(field_row({}, tester_));
    } else if (trigger) {
      auto* rows = new QWidget;
      auto* rows_column = new QVBoxLayout(rows);
      rows_column->setContentsMargins(0, 0, 0, 0);
      rows_column->setSpacing(6);
      const auto& t = std::get<TriggerDraft>(d.kind);
      for (std::size_t i = 0; i < t.rows.size(); ++i) {
        Row r;
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        r.kind = new QComboBox;
        r.kind->addItems({QStringLiteral("Match"), QStringLiteral("Anti-match"), QStringLiteral("Raw regex")});
        QObject::connect(r.kind, &QComboBox::activated, r.kind, [sink, i](int kind) {
          sink(message::SetTriggerPatternKind{i, static_cast<std::uint8_t>(kind)});
        });
        r.text = input(fmt::format("automations-trigger-pattern-{}", i), QStringLiteral("\\bpattern\\b"), 14,
                       [sink, i](std::string text) { sink(message::SetTriggerPatternText{std::move(text), i}); });
        r.dot = status_dot(NodeStatus::Disabled);
        auto* remove = view_kit::button(QString(QChar(0xF78B)), button::subtle, {4, 6, 4, 6},
                                        [sink, i] { sink(message::RemoveTriggerPattern{i}); });
        remove->setFont(QFont(QStringLiteral("bootstrap-icons")));
        line->addWidget(r.kind);
        line->addWidget(r.text, 1);
        line->addWidget(r.dot);
        line->addWidget(remove);
        rows_column->addLayout(line);
        rows_.push_back(r);
      }
      auto* add = view_kit::button(QString(QChar(0xF64D)) + QStringLiteral("  Add pattern"), button::subtle,
                                   {4, 8, 4, 8}, [sink] { sink(message::AddTriggerPattern{}); }, 13,
                                   QStringLiteral("automations-add-pattern"));
      rows_column->addWidget(add, 0, Qt::AlignLeft);
      column->addWidget(field_row(QStringLiteral("Patterns"), rows));
      tester_ = new Tester(false, sink);
      column->addWidget(field_row({}, tester_));
    } else {
      recorder_ = new hotkeys::HotkeyInput(34, w.hotkey_keys,
                                           [sink](const hotkeys::KeyList& keys) { sink(message::HotkeyRecorded{keys}); },
                                           false);
      recorder_->setObjectName(QStringLiteral("automations-hotkey"));
      recorder_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      QFont recorder_font = recorder_->font();
      recorder_font.setPixelSize(14);
      recorder_->setFont(recorder_font);
      recorder_->setCursor(Qt::PointingHandCursor);
      QPalette colours = recorder_->palette();
      colours.setColor(QPalette::WindowText, theme::to_qcolor(view_kit::dialog_theme().input_text));
      recorder_->setPalette(colours);
      // Drawn like the other inputs: the recorder paints only its text.
      auto* box = new QWidget;
      box->setObjectName(QStringLiteral("hotkey-box"));
      box->setAttribute(Qt::WA_StyledBackground);
      box->setStyleSheet(QStringLiteral("#hotkey-box { background: %1; border: 1px solid %2; border-radius: 5px; }")
                             .arg(rgba(theme::to_qcolor(view_kit::dialog_theme().input_background)),
                                  rgba(theme::to_qcolor(view_kit::dialog_theme().border))));
      auto* inside = new QHBoxLayout(box);
      inside->setContentsMargins(10, 0, 10, 0);
      inside->addWidget(recorder_);
      column->addWidget(field_row(QStringLiteral("Shortcut"), box));
    }
    auto* radios = new QWidget;
    auto* radios_row = new QHBoxLayout(radios);
    radios_row->setContentsMargins(0, 0, 0, 0);
    radios_row->setSpacing(24);
    text_radio_ = new QRadioButton(QStringLiteral("Send as text"));
    js_radio_ = new QRadioButton(QStringLiteral("JavaScript"));
    auto* group = new QButtonGroup(radios);
    group->addButton(text_radio_);
    group->addButton(js_radio_);
    QObject::connect(text_radio_, &QRadioButton::clicked, text_radio_,
                     [sink] { sink(message::SetScriptLanguage{config::ScriptLang::Plaintext}); });
    QObject::connect(js_radio_, &QRadioButton::clicked, js_radio_,
                     [sink] { sink(message::SetScriptLanguage{config::ScriptLang::JS}); });
    radios_row->addWidget(text_radio_);
    radios_row->addWidget(js_radio_);
    radios_row->addStretch(1);
    column->addWidget(field_row(QStringLiteral("Behavior"), radios));

    auto* code_column = new QVBoxLayout;
    code_column->setSpacing(6);
    code_column->addWidget(section_label(QStringLiteral("Script")));
    code_ = new CodeEditor(code_language(d.language), [sink](EditorAction a) { sink(message::CodeEdited{std::move(a)}); });
    code_column->addWidget(code_);
    column->addLayout(code_column);
    save_bar_ = new SaveBar(sink, message::SaveOpen{}, message::DeleteOpen{}, message::CloseEditor{});
    column->addWidget(save_bar_);
    column->addStretch(1);
    sync(w);
  }

  void sync(const AutomationsWindow& w) override {
    const auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
    if (!editor) return;
    const auto& d = editor->draft;
    const bool existing = d.original.has_value();
    const std::string kind(kind_name(d));
    set_status(header_.dot, d.enabled ? NodeStatus::Enabled : NodeStatus::Disabled);
    set_label(header_.title, existing ? d.name : "New " + lower_ascii(kind));
    set_label(header_.subtitle, subtitle_for(!existing, kind, d.folder));
    view_kit::set_live_text(language_, d.language == config::ScriptLang::JS ? QStringLiteral("JavaScript")
                                                                            : QStringLiteral("Text"));
    pill_->set_on(d.enabled);
    folder_->sync(w, d.folder);
    // The patterns are searched again only when they or the sample change,
    // not for every keystroke in the other fields.
    editors::TesterOutcome outcome;
    const auto* t = std::get_if<TriggerDraft>(&d.kind);
    if (t) {
      report_region_.update(std::pair{t->rows, w.tester_input},
                            [&] { report_ = editors::trigger_report(t->rows, w.tester_input); });
      outcome = report_.outcome;
    } else if (const auto* a = std::get_if<AliasDraft>(&d.kind)) {
      alias_region_.update(std::pair{a->pattern, w.tester_input},
                           [&] { alias_outcome_ = editors::alias_outcome(a->pattern, w.tester_input); });
      outcome = alias_outcome_;
    }
    std::optional<std::string> error = d.error;
    if (!error && t && report_.any_invalid) error = "One or more patterns won't compile — check the highlighted rows.";
    error_->set_message(error);
    set_text(name_, d.name);
    if (const auto* a = std::get_if<AliasDraft>(&d.kind)) set_text(pattern_, a->pattern);
    if (t) {
      for (std::size_t i = 0; i < rows_.size() && i < t->rows.size(); ++i) {
        const QSignalBlocker quiet(rows_[i].kind);
        if (rows_[i].kind->currentIndex() != t->rows[i].kind) rows_[i].kind->setCurrentIndex(t->rows[i].kind);
        set_text(rows_[i].text, t->rows[i].text);
        if (i < report_.rows.size()) set_status(rows_[i].dot, report_.rows[i]);
      }
    }
    if (tester_) tester_->sync(w, outcome);
    if (recorder_ && recorder_->keys() != w.hotkey_keys) recorder_->set_keys(w.hotkey_keys);
    text_radio_->setChecked(d.language == config::ScriptLang::Plaintext);
    js_radio_->setChecked(d.language == config::ScriptLang::JS);
    code_->set_language(code_language(d.language));
    code_->set_code(w.code.text);
    save_bar_->sync(!existing, existing, w.editor_dirty, w.confirm_delete,
                    existing ? QStringLiteral("Save") : QString::fromStdString("Create " + lower_ascii(kind)),
                    QString::fromStdString(fmt::format("Delete this {}?", lower_ascii(kind))));
  }

 private:
  static std::string lower_ascii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  struct Row {
    QComboBox* kind = nullptr;
    QLineEdit* text = nullptr;
    QWidget* dot = nullptr;
  };
  Sink sink_;
  Header header_;
  QLabel* language_ = nullptr;
  PillSwitch* pill_ = nullptr;
  FolderPicker* folder_ = nullptr;
  ErrorBar* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* pattern_ = nullptr;
  std::vector<Row> rows_;
  Tester* tester_ = nullptr;
  hotkeys::HotkeyInput* recorder_ = nullptr;
  QRadioButton* text_radio_ = nullptr;
  QRadioButton* js_radio_ = nullptr;
  CodeEditor* code_ = nullptr;
  SaveBar* save_bar_ = nullptr;
  view_kit::Region<std::pair<std::vector<PatternRow>, std::string>> report_region_;
  editors::TriggerReport report_;
  view_kit::Region<std::pair<std::string, std::string>> alias_region_;
  editors::TesterOutcome alias_outcome_;
};

struct ChildRow {
  NodeStatus status;
  char16_t icon;
  std::string name;
  Message open;
};

std::vector<ChildRow> folder_child_rows(const AutomationsWindow& w, const std::string& path) {
  std::vector<ChildRow> out;
  const model::ScriptTree* level = &w.scripts;
  std::size_t start = 0;
  while (level && start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string segment = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    auto found = level->find(segment);
    if (found == level->end() || !found->second.is_folder()) return out;
    level = &std::get<model::Folder>(found->second.value).entries;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const auto& [name, entry] : *level) {
    if (entry.is_folder()) {
      const std::string child = path + "/" + name;
      const bool on = package_plan::is_package_effectively_enabled(child, w.folder_tree);
      out.push_back({on ? NodeStatus::Enabled : NodeStatus::Disabled, 0xF3D3, name, message::OpenFolder{child}});
      continue;
    }
    char16_t icon = 0xF152;
    bool enabled = true;
    std::visit(
        [&]<class D>(const D& def) {
          if constexpr (!std::is_same_v<D, model::Folder>) enabled = def.enabled;
          if constexpr (std::is_same_v<D, config::TriggerDefinition>) icon = 0xF46F;
          if constexpr (std::is_same_v<D, config::HotkeyDefinition>) icon = 0xF687;
        },
        entry.value);
    const auto& folder = *entry.package();
    NodeStatus status = NodeStatus::Enabled;
    if (!enabled || !package_plan::is_package_effectively_enabled(folder.value_or(""), w.folder_tree)) {
      status = NodeStatus::Disabled;
    } else if (model::script_has_error(entry)) {
      status = NodeStatus::Error;
    }
    out.push_back({status, icon, name, message::OpenScript{{name, folder}}});
  }
  return out;
}

class FolderScene : public Scene {
 public:
  FolderScene(const AutomationsWindow& w, const Sink& sink) {
    const auto& f = std::get<pane::FolderEditor>(w.pane);
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    if (f.path) pill_ = new PillSwitch(f.enabled, false, [sink] { sink(message::ToggleOpenEnabled{}); });
    header_ = scene_header(pill_, nullptr);
    column->addWidget(header_.widget);
    error_ = new ErrorBar;
    column->addWidget(error_);
    name_ = input("automations-folder-path", QStringLiteral("e.g. combat/healing"), 14,
                  [sink](std::string t) { sink(message::FolderNameChanged{std::move(t)}); },
                  [sink] { sink(message::SaveFolder{}); });
    column->addWidget(field_row(QStringLiteral("Path"), name_));
    hint_ = label({}, 12, Tone::Muted);
    hint_->setWordWrap(true);
    column->addWidget(hint_);
    if (f.path) {
      const auto children = folder_child_rows(w, *f.path);
      if (!children.empty()) {
        column->addWidget(section_label(QStringLiteral("Contents")));
        for (const auto& child : children) {
          auto* row = new ClickRow([sink, m = child.open] { sink(m); });
          auto* line = new QHBoxLayout(row);
          line->setContentsMargins(8, 6, 8, 6);
          line->setSpacing(8);
          line->addWidget(status_dot(child.status));
          line->addWidget(glyph(child.icon, 14, Tone::Muted));
          line->addWidget(label(QString::fromStdString(child.name), 14));
          line->addStretch(1);
          column->addWidget(row);
        }
      }
    }
    auto* bar = new QHBoxLayout;
    bar->setSpacing(12);
    if (w.confirm_delete) {
      bar->addWidget(label(QStringLiteral("Delete this folder?"), 13));
      bar->addWidget(view_kit::button(QStringLiteral("Move scripts to parent"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::DeleteFolder{false}); }, 13));
      bar->addWidget(view_kit::button(QStringLiteral("Delete scripts too"), danger_button, {5, 10, 5, 10},
                                      [sink] { sink(message::DeleteFolder{true}); }, 13));
      bar->addWidget(view_kit::button(QStringLiteral("Cancel"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::CancelDelete{}); }, 13));
      bar->addStretch(1);
    } else {
      if (f.path) {
        bar->addWidget(view_kit::button(QStringLiteral("Delete"), danger_button, {5, 10, 5, 10},
                                        [sink] { sink(message::AskDeleteFolder{}); }, 13));
      }
      bar->addStretch(1);
      bar->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                      [sink] { sink(message::CloseEditor{}); }, 13));
      bar->addWidget(view_kit::button(f.path ? QStringLiteral("Save") : QStringLiteral("Create folder"), button::primary,
                                      {5, 10, 5, 10}, [sink] { sink(message::SaveFolder{}); }, 13,
                                      QStringLiteral("automations-save-folder")));
    }
    column->addLayout(bar);
    column->addStretch(1);
    sync(w);
  }
  void sync(const AutomationsWindow& w) override {
    const auto* f = std::get_if<pane::FolderEditor>(&w.pane);
    if (!f) return;
    if (f->path) {
      const auto slash = f->path->rfind('/');
      set_label(header_.title, slash == std::string::npos ? *f->path : f->path->substr(slash + 1));
      set_label(header_.subtitle, fmt::format("Folder · {} items", folder_child_rows(w, *f->path).size()));
    } else {
      set_label(header_.title, "New folder");
      set_label(header_.subtitle, "Folder");
    }
    set_status(header_.dot, f->path && !f->enabled ? NodeStatus::Disabled : NodeStatus::Enabled);
    if (pill_) pill_->set_on(f->enabled);
    error_->set_message(f->error);
    set_text(name_, f->name);
    set_label(hint_, f->path && !f->enabled
                         ? "Disabled — scripts in this folder won't run. Use \"/\" to nest folders."
                         : "Use \"/\" to nest folders. Move a script into a folder from its Folder field in the "
                           "editor (or the command palette).");
  }

 private:
  Header header_;
  PillSwitch* pill_ = nullptr;
  ErrorBar* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLabel* hint_ = nullptr;
};

class ModuleScene : public Scene {
 public:
  ModuleScene(const AutomationsWindow& w, const Sink& sink) {
    const auto& m = std::get<pane::ModuleEditor>(w.pane);
    const bool is_new = !m.path;
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 16));
    header_ = scene_header(nullptr, nullptr);
    header_.dot->hide();
    column->addWidget(header_.widget);
    set_label(header_.title, is_new ? "New module" : m.original.value_or(""));
    set_label(header_.subtitle,
              "Local modules are loaded similar to packages, but run with full privileges and no sandbox");
    error_ = new ErrorBar;
    column->addWidget(error_);
    if (is_new) {
      name_ = input("automations-module-name", QStringLiteral("e.g. lib/util.ts"), 14,
                    [sink](std::string t) { sink(message::ModuleNameChanged{std::move(t)}); });
      column->addWidget(field_row(QStringLiteral("Name"), name_));
    }
    code_ = new CodeEditor(language_of_name(is_new ? std::string() : m.original.value_or("")),
                           [sink](EditorAction a) { sink(message::CodeEdited{std::move(a)}); });
    code_->setFixedHeight(360);
    column->addWidget(code_);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                    [sink] { sink(message::CloseEditor{}); }, 13));
    bar->addWidget(is_new ? view_kit::button(QStringLiteral("Create module"), button::primary, {5, 10, 5, 10},
                                             [sink] { sink(message::CreateModule{}); }, 13)
                          : view_kit::button(QStringLiteral("Save"), button::primary, {5, 10, 5, 10},
                                             [sink] { sink(message::SaveModule{}); }, 13));
    column->addLayout(bar);
    column->addStretch(1);
    sync(w);
  }
  void sync(const AutomationsWindow& w) override {
    const auto* m = std::get_if<pane::ModuleEditor>(&w.pane);
    if (!m) return;
    error_->set_message(m->error);
    if (name_) set_text(name_, m->name);
    code_->set_code(w.code.text);
  }

 private:
  Header header_;
  ErrorBar* error_ = nullptr;
  QLineEdit* name_ = nullptr;
  CodeEditor* code_ = nullptr;
};

// The store's producers as collapsible rows; the scene around them lands
// with the dashboard's other scenes.
class StoreScene : public Scene {
 public:
  StoreScene(const AutomationsWindow& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 2));
    Header header = scene_header(nullptr, nullptr);
    header.dot->hide();
    set_label(header.title, "Session Store");
    set_label(header.subtitle, "What scripts and the game's protocols publish in the live session");
    column->addWidget(header.widget);
    column->addSpacing(12);
    if (!w.catalogue || w.catalogue->producers.empty()) {
      column->addWidget(label(QStringLiteral("Nothing published yet. Connect the session to see its store."), 13,
                              Tone::Muted));
    } else {
      std::vector<store_inspector::StoreRow> rows;
      for (const auto& producer : w.catalogue->producers) {
        store_inspector::json_rows(rows, w.expanded_store_nodes, producer.producer, "", producer.producer, 0,
                                   producer.tree);
      }
      const QString mono = QStringLiteral("Geist Mono");
      // Every open container shows up to 200 children and the first two
      // levels start open: a store of wide lists could ask for tens of
      // thousands of rows, so the scene stops at a number it builds at once.
      constexpr std::size_t kRowsBuilt = 1500;
      if (rows.size() > kRowsBuilt) {
        const std::size_t left = rows.size() - kRowsBuilt;
        rows.resize(kRowsBuilt);
        rows.push_back({store_inspector::StoreRow::Kind::More, 0, {}, false, {}, std::nullopt,
                        fmt::format("… {} more rows not shown; fold a container to see the ones below it", left)});
      }
      for (const auto& row : rows) {
        if (row.kind == store_inspector::StoreRow::Kind::Container) {
          auto* line = new ClickRow([sink, id = row.identity] { sink(message::ToggleStoreNode{id}); });
          line->setObjectName(QStringLiteral("store-container"));
          auto* h = new QHBoxLayout(line);
          h->setContentsMargins(row.indent + 4, 2, 4, 2);
          h->setSpacing(6);
          h->addWidget(glyph(row.open ? 0xF282 : 0xF285, 10, Tone::Muted));
          h->addWidget(row.key ? label(QString::fromStdString(*row.key), 12, Tone::Regular, mono)
                               : label(QStringLiteral("•"), 12, Tone::Muted));
          h->addWidget(label(QString::fromStdString(row.summary), 11, Tone::Muted));
          h->addStretch(1);
          column->addWidget(line);
        } else {
          auto* text = label(QString::fromStdString(row.text), 12,
                             row.kind == store_inspector::StoreRow::Kind::More ? Tone::Muted : Tone::Regular, mono);
          text->setObjectName(row.kind == store_inspector::StoreRow::Kind::More ? QStringLiteral("store-more")
                                                                                 : QStringLiteral("store-scalar"));
          text->setContentsMargins(row.indent + 4, 2, 4, 2);
          column->addWidget(text);
        }
      }
    }
    column->addStretch(1);
  }
  void sync(const AutomationsWindow&) override {}
};

// A scene with one plain notice: the dashboard until it lands, the load
// errors, the package scenes still to come.
class NoticeScene : public Scene {
 public:
  NoticeScene(const QString& title, const std::vector<std::string>& lines, Tone tone) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 8));
    auto* heading = label(title, 22, Tone::Regular, QStringLiteral("Geist"));
    heading->setObjectName(QStringLiteral("scene-title"));
    column->addWidget(heading);
    for (const auto& line : lines) {
      auto* text = label(QString::fromStdString(line), 13, tone);
      text->setWordWrap(true);
      column->addWidget(text);
    }
    column->addStretch(1);
  }
  void sync(const AutomationsWindow&) override {}
};

}  // namespace


std::string subtitle_for(bool is_new, std::string_view kind, const std::optional<std::string>& folder) {
  if (is_new) return std::string(kind);
  if (!folder) return fmt::format("{} · top level", kind);
  return fmt::format("{} · in {}", kind, *folder);
}

QWidget* pane_column(QVBoxLayout*& column, int spacing) {
  auto* holder = new QWidget;
  auto* centre = new QHBoxLayout(holder);
  centre->setContentsMargins(30, 26, 30, 32);
  auto* body = new QWidget;
  body->setMaximumWidth(860);
  column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  centre->addWidget(body, 1);
  return holder;
}

std::string scene_key(const AutomationsWindow& w) {
  return std::visit(
      [&]<class P>(const P& p) -> std::string {
        if constexpr (std::is_same_v<P, pane::ScriptEditor>) {
          std::size_t rows = 0;
          if (const auto* t = std::get_if<TriggerDraft>(&p.draft.kind)) rows = t->rows.size();
          return fmt::format("script|{}|{}|{}", p.draft.kind.index(), p.draft.original ? p.draft.original->name : "",
                             rows);
        } else if constexpr (std::is_same_v<P, pane::FolderEditor>) {
          return fmt::format("folder|{}|{}|{}", p.path.value_or("\n"), w.confirm_delete,
                             p.path ? folder_child_rows(w, *p.path).size() : 0);
        } else if constexpr (std::is_same_v<P, pane::ModuleEditor>) {
          return fmt::format("module|{}|{}", p.original.value_or("\n"), p.path.has_value());
        } else if constexpr (std::is_same_v<P, pane::Store>) {
          return fmt::format("store|{}|{}", static_cast<const void*>(w.catalogue.get()),
                             fmt::join(w.expanded_store_nodes, "|"));
        } else if constexpr (std::is_same_v<P, pane::LoadErrors>) {
          return fmt::format("errors|{}", static_cast<const void*>(p.errors.get()));
        } else {
          return fmt::format("other|{}", w.pane.index());
        }
      },
      w.pane);
}

Scene* make_scene(const AutomationsWindow& w, const Sink& sink) {
  if (std::holds_alternative<pane::ScriptEditor>(w.pane)) return new ScriptScene(w, sink);
  if (std::holds_alternative<pane::FolderEditor>(w.pane)) return new FolderScene(w, sink);
  if (std::holds_alternative<pane::ModuleEditor>(w.pane)) return new ModuleScene(w, sink);
  if (std::holds_alternative<pane::Store>(w.pane)) return new StoreScene(w, sink);
  if (const auto* e = std::get_if<pane::LoadErrors>(&w.pane)) {
    return new NoticeScene(QStringLiteral("Some scripts could not be loaded"),
                           e->errors ? *e->errors : std::vector<std::string>{}, Tone::Danger);
  }
  if (std::holds_alternative<pane::Dashboard>(w.pane)) {
    return new NoticeScene(QStringLiteral("Automations"),
                           {"Aliases, triggers and hotkeys of " + w.server + ", saved with the server.",
                            "Press Ctrl+P to create a script, a folder or a module, or to jump to one."},
                           Tone::Muted);
  }
  return new NoticeScene(QStringLiteral("Not available yet"), {"This scene is not available yet."}, Tone::Muted);
}

}  // namespace korvel::ui::automations_window::view
