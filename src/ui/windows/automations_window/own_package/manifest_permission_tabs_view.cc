/*
 * Turns the permission part of a manifest draft into the bodies of the Network, Files and System
 * tabs. Text lists come from list_editor, and the import policy gets a styled radio group of its
 * own. Controls are filled from the draft when built, send edits when used, and are brought up to
 * date by the callbacks left in `refresh`. Those callbacks hold plain pointers to the controls, so
 * they may run only while the returned tab exists.
 */
#include "ui/windows/automations_window/own_package/manifest_permission_tabs_view.h"

#include <array>

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;
namespace {

using package_plan::ImportPolicy;

// One radio of the import choice: the policy it sends and the sentence beside it.
struct PolicyChoice {
  ImportPolicy policy;
  const char* text;
};
// The array order is the order on screen. The refreshers compare policies rather than positions,
// so moving an entry does not change what a radio means.
constexpr std::array<PolicyChoice, 3> kPolicies = {{
    {ImportPolicy::None, "No modules outside of the korvel ecosystem"},
    {ImportPolicy::Registries, "Can download and run modules from public registries (npm, jsr)"},
    {ImportPolicy::Any, "Can download and run modules from anywhere"},
}};

// Builds the radios under their heading, with `current` deciding the first check mark. Later
// changes arrive through the refreshers.
QWidget* import_policy(ImportPolicy current, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 6);
  col->addWidget(section_label(QStringLiteral("Code imports")));
  // The window's sheet leaves a radio's ring in the text's dark default.
  const auto& t = view_kit::dialog_theme();
  // Both states of the ring measure 14 px across: 12 plus two 1 px borders, or 6 plus two 4 px
  // borders when checked. The radius of 7 is half of that, which keeps it round, and the text does
  // not shift on a click. Change these numbers together.
  const QString sheet =
      QStringLiteral("QRadioButton { spacing: 8px; color: %1; background: transparent; }"
                     "QRadioButton::indicator { width: 12px; height: 12px; border-radius: 7px; border: 1px solid %2; }"
                     "QRadioButton::indicator:checked { width: 6px; height: 6px; border: 4px solid %3; background: %1; }")
          .arg(rgba(tone_color(TextStyle::Default)), rgba(tone_color(TextStyle::Faint)),
               rgba(theme::to_qcolor(theme::mix(t.accent, theme::kWhite, 0.45F))));
  // Makes the choice exclusive, and goes away with the box that is its parent.
  auto* group = new QButtonGroup(box);
  for (const auto& choice : kPolicies) {
    auto* radio = new QRadioButton(QString::fromUtf8(choice.text));
    QFont font = radio->font();
    font.setPixelSize(13);
    radio->setFont(font);
    radio->setStyleSheet(sheet);
    radio->setObjectName(QStringLiteral("manifest-import-%1").arg(static_cast<int>(choice.policy)));
    radio->setChecked(choice.policy == current);
    group->addButton(radio);
    // Uses `clicked`, which setChecked does not emit; with `toggled`, a refresh would send edits
    // of its own, and one click would report two radios.
    QObject::connect(radio, &QRadioButton::clicked, radio,
                     [send, policy = choice.policy] { send({.op = Op::SetImportPolicy, .policy = policy}); });
    // Each radio corrects only itself. From Registries to None, None's callback checks its radio
    // and the group clears Registries, whose own callback then finds nothing to do. In the other
    // direction, None's attempt to uncheck itself is ignored by the group until Registries is
    // checked.
    refresh.push_back([radio, policy = choice.policy](const ManifestDraft& d) {
      if (radio->isChecked() != (d.import_policy == policy)) radio->setChecked(d.import_policy == policy);
    });
    col->addWidget(radio);
  }
  return box;
}

}  // namespace

// The radios stand below the host list and take their state from d.import_policy, not from the
// hosts, so an empty list does not affect them.
QWidget* manifest_tab_network(const ManifestDraft& d, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 16);
  col->addWidget(perm_note());
  col->addWidget(list_editor(QStringLiteral("Allowed hosts"), QStringLiteral("hostname or hostname:port."), ListField::Net,
                             d.net, QStringLiteral("mud.example.com:6667"), QStringLiteral("host"), send, refresh));
  col->addWidget(import_policy(d.import_policy, send, refresh));
  return tab;
}

// Reading and writing are separate lists: adding a path to one sends no edit for the other. Only
// the first has a hint, which explains $DATA for both.
QWidget* manifest_tab_files(const ManifestDraft& d, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 16);
  col->addWidget(perm_note());
  col->addWidget(list_editor(QStringLiteral("Readable paths"), QStringLiteral("$DATA is the package's data dir"),
                             ListField::Read, d.read, QStringLiteral("$DATA/maps"), QStringLiteral("path"), send, refresh));
  col->addWidget(list_editor(QStringLiteral("Writable paths"), {}, ListField::Write, d.write, QStringLiteral("$DATA"),
                             QStringLiteral("path"), send, refresh));
  return tab;
}

// Needs only the variables to build its rows. The field given to list_editor must stay Env, since
// the refreshers use it to find the same list in the draft.
QWidget* manifest_tab_system(const std::vector<std::string>& env, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 12);
  col->addWidget(perm_note());
  col->addWidget(list_editor(QStringLiteral("Readable environment variables"),
                             QStringLiteral("Exact variable names it may read."), ListField::Env, env,
                             QStringLiteral("MYPKG_TOKEN"), QStringLiteral("variable"), send, refresh));
  return tab;
}

}  // namespace korvel::ui::automations_window::own_package
