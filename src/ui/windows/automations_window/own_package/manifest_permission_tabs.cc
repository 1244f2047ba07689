/*
 * Builds the Network, Files and System tabs from a manifest draft. Each function returns a new
 * column of controls that send edits through `send` and append callbacks to `refresh`, which later
 * set the controls to a changed draft. Nothing is stored here, so the caller owns the result and
 * must drop the callbacks together with the widgets they point to.
 */
#include "ui/windows/automations_window/own_package/manifest_permission_tabs.h"

#include <array>

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view::manifest {
namespace {

using package_plan::ImportPolicy;

// Pairs a policy with the sentence shown for it.
struct PolicyChoice {
  ImportPolicy policy;
  const char* text;
};
// Gives the radios their order on screen. A policy without an entry would leave no radio to check
// for it.
constexpr std::array<PolicyChoice, 3> kPolicies = {{
    {ImportPolicy::None, "No modules outside of the korvel ecosystem"},
    {ImportPolicy::Registries, "Can download and run modules from public registries (npm, jsr)"},
    {ImportPolicy::Any, "Can download and run modules from anywhere"},
}};

// Shows the policies as one exclusive choice, checked from `current` at first and from the draft
// on each refresh.
QWidget* import_policy(ImportPolicy current, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* box = column_box(col, 6);
  col->addWidget(section_label(QStringLiteral("Code imports")));
  // The group is exclusive by default, so checking one radio unchecks the others. It is a child of
  // the box and is deleted with it.
  auto* group = new QButtonGroup(box);
  for (const auto& choice : kPolicies) {
    auto* radio = new QRadioButton(QString::fromUtf8(choice.text));
    QFont font = radio->font();
    font.setPixelSize(13);
    radio->setFont(font);
    radio->setObjectName(QStringLiteral("manifest-import-%1").arg(static_cast<int>(choice.policy)));
    radio->setChecked(choice.policy == current);
    group->addButton(radio);
    // `clicked` is emitted for the user's action but not for setChecked, so a refresh does not
    // send an edit back.
    QObject::connect(radio, &QRadioButton::clicked, radio,
                     [send, policy = choice.policy] { send({.op = Op::SetImportPolicy, .policy = policy}); });
    // An exclusive group ignores unchecking its checked button. Going from None to Any, None's
    // callback therefore has no effect, then Any's checks its own radio and the group clears None.
    refresh.push_back([radio, policy = choice.policy](const ManifestDraft& d) {
      if (radio->isChecked() != (d.import_policy == policy)) radio->setChecked(d.import_policy == policy);
    });
    col->addWidget(radio);
  }
  return box;
}

}  // namespace

// Hosts and import policy share this tab but send different operations: row edits for the Net
// list, SetImportPolicy for the radios.
QWidget* manifest_tab_network(const ManifestDraft& d, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 16);
  col->addWidget(perm_note());
  col->addWidget(list_editor(QStringLiteral("Allowed hosts"), QStringLiteral("hostname or hostname:port."), ListField::Net,
                             d.net, QStringLiteral("mud.example.com:6667"), QStringLiteral("host"), send, refresh));
  col->addWidget(import_policy(d.import_policy, send, refresh));
  return tab;
}

// The two lists are told apart only by their ListField, so a path in both is edited separately in
// each. The empty second argument leaves out the hint line.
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

// Takes just the variables for the first fill; its refreshers still read them from the whole
// draft, through ListField::Env.
QWidget* manifest_tab_system(const std::vector<std::string>& env, const SendEdit& send, Refreshers& refresh) {
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 12);
  col->addWidget(perm_note());
  col->addWidget(list_editor(QStringLiteral("Readable environment variables"),
                             QStringLiteral("Exact variable names it may read."), ListField::Env, env,
                             QStringLiteral("MYPKG_TOKEN"), QStringLiteral("variable"), send, refresh));
  return tab;
}

}  // namespace korvel::ui::automations_window::view::manifest
