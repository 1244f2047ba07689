/*
 * Lays out the editor for one alias, trigger or hotkey and mirrors the open draft into it. The
 * kind of the draft decides at construction which widgets exist: a pattern with a tester, a list
 * of pattern rows with a tester, or a hotkey recorder. User actions go to the sink as messages;
 * the changed state comes back through ScriptScene::sync, which passes the relevant parts on to
 * the folder picker, tester and save bar. Pattern results are kept between calls, so sync can run
 * often without searching again.
 */
#include "ui/windows/automations_window/editors/editor_scenes.h"

#include "ui/windows/automations_window/view/scene_parts.h"

#include <algorithm>
#include <cctype>

#include <fmt/format.h>

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "theme/builtins.h"
#include "theme/qt_style.h"
#include "ui/hotkeys/hotkey_input.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/wheel_guard.h"
#include "ui/windows/automations_window/editors/tester.h"
#include "ui/windows/automations_window/update.h"
#include "ui/windows/automations_window/view/code_editor.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::editors {

// The window's shared view parts.
using namespace view;

namespace {

using model::NodeStatus;
namespace button = theme::builtins::button;

// The folders a working copy can move to: the top level, every folder of
// the tree in byte order, and its own when missing.
std::vector<std::optional<std::string>> folder_choices(const State& w,
                                                       const std::optional<std::string>& own) {
  // The empty first entry is the top level. With folders "b" and "a" and own folder "c", the
  // result is top level, "a", "b", "c". Since `own` is always among the choices,
  // FolderPicker::sync can always find it.
  std::vector<std::optional<std::string>> out{std::nullopt};
  auto paths = model::all_folder_paths(w.scripts);
  std::sort(paths.begin(), paths.end());
  for (auto& p : paths) out.emplace_back(std::move(p));
  if (own && std::find(out.begin(), out.end(), own) == out.end()) out.push_back(own);
  return out;
}

// Shows the draft's folder and asks for a move. It never changes the draft itself: the choice goes
// out as a message and returns through sync.
class FolderPicker : public QWidget {
 public:
  explicit FolderPicker(const Sink& sink) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(label(QStringLiteral("Folder"), 13));
    combo_ = new view_kit::PickList;
    combo_->setObjectName(QStringLiteral("automations-folder"));
    QFont font = combo_->font();
    font.setPixelSize(13);
    combo_->setFont(font);
    combo_->setMinimumWidth(160);
    row->addWidget(combo_);
    // `activated` fires only when the user picks an entry, not when sync sets the index, so
    // showing a folder does not request a move.
    QObject::connect(combo_, &QComboBox::activated, this, [this, sink](int index) {
      // An entry's index in the box is its index in choices_, so the two must be filled together.
      // The range test also drops an index of -1. The top level is sent as an empty optional.
      if (index >= 0 && static_cast<std::size_t>(index) < choices_.size()) sink(message::SetScriptFolder{choices_[index]});
    });
  }
  void sync(const State& w, const std::optional<std::string>& own) {
    auto choices = folder_choices(w, own);
    // Holds back the box's signals until the end of the function, while it is refilled and its
    // index is set.
    const QSignalBlocker quiet(combo_);
    // Refilled only when the list differs, so an ordinary sync leaves the box's entries alone. The
    // first call always fills it, because choices_ starts empty and a fresh list has at least the
    // top level.
    if (choices != choices_) {
      choices_ = std::move(choices);
      combo_->clear();
      for (const auto& c : choices_) combo_->addItem(c ? QString::fromStdString(*c) : QStringLiteral("(top level)"));
    }
    // Counts on folder_choices having included `own`; otherwise this would be one past the last
    // entry.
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
    // A plain QWidget subclass does not paint its style sheet's border without this attribute. The
    // #tester-box selector keeps the border off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#tester-box { border: 1px solid %1; border-radius: 6px; }")
                      .arg(rgba(theme::to_qcolor(view_kit::dialog_theme().border))));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(8);
    column->addWidget(label(alias ? QStringLiteral("TEST AGAINST A COMMAND") : QStringLiteral("TEST AGAINST A LINE"), 10,
                            TextStyle::Secondary));
    sample_ = input("automations-tester-input",
                    alias ? QStringLiteral("k goblin") : QStringLiteral("You are badly hurt and bleeding."), 13,
                    [sink](std::string text) { sink(message::TesterInputChanged{std::move(text)}); });
    column->addWidget(sample_);
    // Only the trigger tester shows the rule text, since a trigger can combine several rows.
    if (!alias) {
      auto* rule = label(q(editors::kTriggerRule), 11, TextStyle::Secondary);
      rule->setWordWrap(true);
      column->addWidget(rule);
    }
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
  // Displays an outcome that ScriptScene has already worked out; no matching happens here.
  void sync(const State& w, const editors::TesterOutcome& outcome) {
    set_text(sample_, w.tester_input);
    set_status(dot_, outcome.status);
    view_kit::set_live_text(text_, q(outcome.text));
    const QString sheet = QStringLiteral("color: %1;").arg(rgba(status_color(view_kit::dialog_theme(), outcome.status)));
    // Setting a style sheet makes Qt restyle the widget, so it is skipped while the colour stays
    // the same.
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
  // The three messages are fixed at construction and copied into the buttons. Cancel always sends
  // CancelDelete.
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
    unsaved_ = label(QStringLiteral("Unsaved changes"), 13, TextStyle::Secondary);
    discard_ = view_kit::button(QStringLiteral("Discard"), button::secondary, {5, 10, 5, 10},
                                [sink, discard] { sink(discard); }, 13, QStringLiteral("save-bar-discard"));
    save_ = view_kit::button({}, button::primary, {5, 10, 5, 10}, [sink, save] { sink(save); }, 13,
                             QStringLiteral("save-bar-save"));
    // The casts give the list a single element type, without which the braces could not be
    // deduced. The order here is the order on screen, from the left.
    for (QWidget* part : {static_cast<QWidget*>(delete_), static_cast<QWidget*>(question_),
                          static_cast<QWidget*>(cancel_), static_cast<QWidget*>(mark_),
                          static_cast<QWidget*>(unsaved_)}) {
      row->addWidget(part);
    }
    row->addStretch(1);
    row->addWidget(discard_);
    row->addWidget(save_);
  }
  // Chooses the visible parts. An existing item without changes shows only Delete; with changes it
  // adds the mark, Discard and Save; while asking it shows Delete, the question and Cancel.
  void sync(bool is_new, bool existing, bool dirty, bool asking, const QString& save_label, const QString& question) {
    setVisible(is_new || existing || dirty);
    // Delete stays visible during the question because it is also the confirmation: the DeleteOpen
    // handler asks on the first press and deletes on the second.
    delete_->setVisible(existing);
    question_->setVisible(asking);
    view_kit::set_live_text(question_, question);
    cancel_->setVisible(asking);
    // Unsaved edits are hidden, not lost, while the question is open; they show again after
    // Cancel.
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

// The last return needs no test, because the draft holds one of just three kinds. The title, the
// save label and the delete question are all built from this word.
std::string_view kind_name(const ScriptDraft& d) {
  if (std::holds_alternative<AliasDraft>(d.kind)) return "Alias";
  if (std::holds_alternative<TriggerDraft>(d.kind)) return "Trigger";
  return "Hotkey";
}

// Gives the language name the code editor takes; whatever is neither JS nor TS is treated as plain
// text.
std::string_view code_language(config::ScriptLang lang) {
  switch (lang) {
    case config::ScriptLang::JS: return "js";
    case config::ScriptLang::TS: return "ts";
    default: return "txt";
  }
}

// One scene serves one kind of draft with a fixed number of pattern rows. Widgets of the other
// kinds stay null, so sync checks the draft's kind or the pointer before using them. Adding or
// removing a row needs a new scene to show it.
class ScriptScene : public Scene {
 public:
  ScriptScene(const State& w, const Sink& sink) : sink_(sink) {
    // Requires a ScriptEditor pane; std::get throws for another one.
    const auto& d = std::get<pane::ScriptEditor>(w.pane).draft;
    QVBoxLayout* column = nullptr;
    auto* body = pane_column(column, 16);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(body);

    QHBoxLayout* actions_row = nullptr;
    QWidget* actions = view_kit::row_box(actions_row, 14);
    language_ = badge({});
    // ToggleOpenEnabled saves an open script at once, so this switch does not wait for the Save
    // button.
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
    // Uses the shared name kScriptNameInput, which the handler for new items also uses to move the
    // focus here. The second callback sends the same message as the save button.
    name_ = input(kScriptNameInput,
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
      QVBoxLayout* rows_column = nullptr;
      QWidget* rows = view_kit::column_box(rows_column, 6);
      const auto& t = std::get<TriggerDraft>(d.kind);
      // Each row's callbacks capture its index by value, and that index names the row in the
      // draft. rows_ is therefore built in draft order, with rows_[i] standing for t.rows[i].
      for (std::size_t i = 0; i < t.rows.size(); ++i) {
        Row r;
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        r.kind = new view_kit::PickList;
        // The position of an item is the pattern kind itself: it is sent as the kind number here
        // and compared with the stored kind in sync. Reordering the items would change what saved
        // rows mean.
        r.kind->addItems({QStringLiteral("Match"), QStringLiteral("Anti-match"), QStringLiteral("Raw regex")});
        QObject::connect(r.kind, &QComboBox::activated, r.kind, [sink, i](int kind) {
          sink(message::SetTriggerPatternKind{i, static_cast<std::uint8_t>(kind)});
        });
        r.text = input(fmt::format("automations-trigger-pattern-{}", i), QStringLiteral("\\bpattern\\b"), 14,
                       [sink, i](std::string text) { sink(message::SetTriggerPatternText{std::move(text), i}); });
        r.dot = status_dot(NodeStatus::Disabled);
        auto* remove = view_kit::button(QString(QChar(0xF78B)), button::subtle, {4, 6, 4, 6},
                                        [sink, i] { sink(message::RemoveTriggerPattern{i}); });
        // The label is a single glyph from this icon font, so the font is set for the whole
        // button.
        remove->setFont(QFont(QStringLiteral("bootstrap-icons")));
        line->addWidget(r.kind);
        line->addWidget(r.text, 1);
        line->addWidget(r.dot);
        line->addWidget(remove);
        rows_column->addLayout(line);
        // Copies only pointers. The widgets themselves belong to the Qt layout and its parent.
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
      // The recorded keys live in w.hotkey_keys, not in the draft, so the recorder starts from
      // there and sync compares against it.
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
    QHBoxLayout* radios_row = nullptr;
    QWidget* radios = view_kit::row_box(radios_row, 24);
    text_radio_ = new QRadioButton(QStringLiteral("Send as text"));
    js_radio_ = new QRadioButton(QStringLiteral("JavaScript"));
    // Makes the two buttons exclusive. As a child of `radios`, the group is deleted along with
    // them.
    auto* group = new QButtonGroup(radios);
    group->addButton(text_radio_);
    group->addButton(js_radio_);
    // `clicked` is not emitted by setChecked, so when sync sets the buttons no language change is
    // sent back.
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
    // CloseEditor is what Discard sends; DeleteOpen is sent both for the first press and for the
    // confirming one.
    save_bar_ = new SaveBar(sink, message::SaveOpen{}, message::DeleteOpen{}, message::CloseEditor{});
    column->addWidget(save_bar_);
    column->addStretch(1);
    // Fills in the texts and states left blank above, so it can run only after the widgets for
    // this kind have been made.
    sync(w);
  }

  // Copies the state into the widgets, working from the pattern results down: they decide the
  // tester's text, the row dots and part of the error bar, so they are brought up to date before
  // those are set.
  void sync(const State& w) override {
    const auto* editor = std::get_if<pane::ScriptEditor>(&w.pane);
    // The scene may outlive its pane for a moment; with another pane open there is no draft to
    // read.
    if (!editor) return;
    const auto& d = editor->draft;
    const bool existing = d.original.has_value();
    const std::string kind(kind_name(d));
    const auto* t = std::get_if<TriggerDraft>(&d.kind);
    // A trigger stopped by the guard shows the error dot and message only while it is off. Once
    // enabled again it looks like any other trigger, even if the flag is still set.
    const bool guard_stopped = t && t->stopped_by_guard && !d.enabled;
    set_status(header_.dot, guard_stopped ? NodeStatus::Error : d.enabled ? NodeStatus::Enabled : NodeStatus::Disabled);
    // An existing item's title is the name in the draft, so it follows the typing; a new one
    // reads, for example, "New trigger".
    set_label(header_.title, existing ? d.name : "New " + lower_ascii(kind));
    set_label(header_.subtitle, subtitle_for(!existing, kind, d.folder));
    view_kit::set_live_text(language_, d.language == config::ScriptLang::JS ? QStringLiteral("JavaScript")
                                                                            : QStringLiteral("Text"));
    pill_->set_on(d.enabled);
    folder_->sync(w, d.folder);
    // The patterns are searched again only when they or the sample change,
    // not for every keystroke in the other fields.
    editors::TesterOutcome outcome;
    if (t) {
      // The key holds both the rows and the sample, because either can change the result. When the
      // key is unchanged, report_ still holds the last result and is used as it is.
      report_region_.update(std::pair{t->rows, w.tester_input},
                            [&] { report_ = editors::trigger_report(t->rows, w.tester_input); });
      outcome = report_.outcome;
    } else if (const auto* a = std::get_if<AliasDraft>(&d.kind)) {
      // The same scheme for an alias, with its single pattern. A hotkey takes neither branch and
      // keeps the default outcome.
      alias_region_.update(std::pair{a->pattern, w.tester_input},
                           [&] { alias_outcome_ = editors::alias_outcome(a->pattern, w.tester_input); });
      outcome = alias_outcome_;
    }
    // Only one message fits, so the order sets the priority: the draft's own error, such as a
    // failed save, then a pattern that won't compile, then the guard's stop.
    std::optional<std::string> error = d.error;
    if (!error && t && report_.any_invalid) error = "One or more patterns won't compile — check the highlighted rows.";
    if (!error && guard_stopped) error = std::string(kStoppedByGuard);
    error_->set_message(error);
    set_text(name_, d.name);
    if (const auto* a = std::get_if<AliasDraft>(&d.kind)) set_text(pattern_, a->pattern);
    if (t) {
      // The draft may have gained or lost rows since the scene was built. With two rows on screen
      // and three in the draft, only the first two are updated.
      for (std::size_t i = 0; i < rows_.size() && i < t->rows.size(); ++i) {
        // Keeps the pick list silent while its index is set from the draft, until the end of this
        // pass.
        const QSignalBlocker quiet(rows_[i].kind);
        if (rows_[i].kind->currentIndex() != t->rows[i].kind) rows_[i].kind->setCurrentIndex(t->rows[i].kind);
        set_text(rows_[i].text, t->rows[i].text);
        // The report is indexed like the rows; a row without an entry in it keeps its old dot.
        if (i < report_.rows.size()) set_status(rows_[i].dot, report_.rows[i]);
      }
    }
    // Null for a hotkey, which has nothing to match against text.
    if (tester_) tester_->sync(w, outcome);
    // Set only when different, so keys the recorder has just reported are not pushed back into it.
    if (recorder_ && recorder_->keys() != w.hotkey_keys) recorder_->set_keys(w.hotkey_keys);
    text_radio_->setChecked(d.language == config::ScriptLang::Plaintext);
    js_radio_->setChecked(d.language == config::ScriptLang::JS);
    code_->set_language(code_language(d.language));
    // The code comes from the shared w.code, while the language above comes from the draft.
    code_->set_code(w.code.text);
    // A draft without an original is new: it gets no Delete, and its button reads, for example,
    // "Create alias" instead of "Save".
    save_bar_->sync(!existing, existing, w.editor_dirty, w.confirm_delete,
                    existing ? QStringLiteral("Save") : QString::fromStdString("Create " + lower_ascii(kind)),
                    QString::fromStdString(fmt::format("Delete this {}?", lower_ascii(kind))));
  }

 private:
  static std::string lower_ascii(std::string s) {
    // The cast matters: std::tolower is undefined for negative values, which a plain char can hold
    // for bytes outside ASCII.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  // The widgets of one trigger pattern that sync updates; the remove button needs no updating and
  // is not kept.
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
  // Remembers the rows and sample that report_ was made from. The two belong together: changing
  // report_ elsewhere would leave a result that no longer fits its key.
  view_kit::Region<std::pair<std::vector<PatternRow>, std::string>> report_region_;
  editors::TriggerReport report_;
  // The alias counterpart: the pattern and sample behind alias_outcome_. A scene has one kind, so
  // only one of the two pairs is in use.
  view_kit::Region<std::pair<std::string, std::string>> alias_region_;
  editors::TesterOutcome alias_outcome_;
};


}  // namespace

// Call this only while a ScriptEditor pane is open. The new scene has no parent, so the caller
// must give it one or delete it.
Scene* make_script_scene(const State& w, const Sink& sink) { return new ScriptScene(w, sink); }

}  // namespace korvel::ui::automations_window::editors
