/*
 * Builds the capabilities tab from a table of rows in which a row's position is also its flag's
 * index in the draft. A click on a box or its text sends a SetCapability edit through `send`; the
 * draft's answer comes back through the refreshers, which set the boxes to match. cap_check adds
 * that wiring to the plain layout made by cap_row, and manifest_capabilities sorts the rows into
 * titled groups.
 */
#include "ui/windows/automations_window/own_package/manifest_capabilities_view.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/windows/automations_window/view/scene_parts.h"

namespace korvel::ui::automations_window::own_package {

// The window's shared view parts.
using namespace view;
namespace {

// A row's place in kRows is the number used for the flag, the object name and the edit. Inserting
// or moving a row without the same change to the flags would make a box toggle another capability.
struct CapabilityRow {
  const char* name;
  const char* description;
};

// In the draft's flag order.
constexpr std::array<CapabilityRow, package_plan::kCapabilityCount> kRows = {{
    {"createAlias", "define input aliases"},
    {"createTrigger / createTriggers", "act on game output"},
    {"send", "send commands as if typed (runs through your aliases)"},
    {"sendRaw", "send straight to the game (bypasses your aliases)"},
    {"echo", "print text to your screen"},
    {"sessions / byName", "reach your other connected sessions"},
    {"line / buffer", "gag, highlight, insert, or replace text"},
    {"mapper", "read your maps"},
    {"mapper", "change your maps"},
    {"createWidget", "create & change on-screen widgets"},
    {"on / get / watch", "listen for events and read shared state"},
    {"emit / set", "broadcast events and publish shared state other packages can react to"},
    {"pane", "create or interact with split panes"},
    {"gmcp.send", "send GMCP messages to the game and manage GMCP modules"},
}};

// The box starts without a parent and gets one when cap_row adds it to the row's layout.
QCheckBox* check_box(bool checked) {
  auto* box = new QCheckBox;
  box->setStyleSheet(QStringLiteral("QCheckBox { spacing: 8px; } QCheckBox::indicator { width: 16px; height: 16px; }"));
  box->setChecked(checked);
  return box;
}

}  // namespace

// `leading` needs its object name before this call when `pressed` is set, because the name of the
// text part is derived from it here. Without `pressed` the texts are a plain widget and get no
// name.
QWidget* cap_row(QWidget* leading, const QString& name, const QString& description, TextStyle tone,
                 std::function<void()> pressed) {
  QHBoxLayout* line = nullptr;
  QWidget* row = row_box(line, 10);
  line->addWidget(leading, 0, Qt::AlignVCenter);
  // Read before `pressed` is moved into the ClickRow, since a moved-from function no longer tells
  // whether it held a target.
  const bool clickable = static_cast<bool>(pressed);
  QWidget* texts = clickable ? new ClickRow(std::move(pressed)) : new QWidget;
  if (clickable) texts->setObjectName(leading->objectName() + QStringLiteral("-text"));
  auto* words = new QHBoxLayout(texts);
  words->setContentsMargins(0, 0, 0, 0);
  words->setSpacing(8);
  auto* title = label(name, 13, TextStyle::Default, QStringLiteral("Geist Mono"));
  auto* what = label(description, 13, tone);
  what->setWordWrap(true);
  // The labels let mouse events through to the widget beneath them. Otherwise they could take the
  // press before the ClickRow that is meant to handle it.
  for (QLabel* l : {title, what}) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  words->addWidget(title);
  words->addWidget(what, 1);
  line->addWidget(texts, 1);
  return row;
}

// `index` must be below the number of flags, as the refresher uses it unchecked. Index 3 gives a
// box named "manifest-cap-3" and a text named "manifest-cap-3-text".
QWidget* cap_check(const QString& name, const QString& description, bool value, std::size_t index,
                   const SendEdit& send, Refreshers& refresh) {
  QCheckBox* box = check_box(value);
  box->setObjectName(QStringLiteral("manifest-cap-%1").arg(index));
  // `clicked` fires for the user's clicks but not for setChecked, so the refresher below can set
  // the box without sending another edit. `send` is captured by copy and need not outlive this
  // call.
  QObject::connect(box, &QCheckBox::clicked, box,
                   [send, index](bool on) { send({.op = Op::SetCapability, .flag = on, .index = index}); });
  // The text asks for the opposite of what the box shows now, which the
  // refresher keeps equal to the draft.
  QWidget* row = cap_row(box, name, description, TextStyle::Secondary, [send, index, box] {
    send({.op = Op::SetCapability, .flag = !box->isChecked(), .index = index});
  });
  // Holds a bare pointer to the box, so the refresher must not run once the box is destroyed. A
  // click on the text leaves the box as it is, and this is what makes it follow the draft.
  refresh.push_back([box, index](const ManifestDraft& d) {
    if (box->isChecked() != d.capabilities[index]) box->setChecked(d.capabilities[index]);
  });
  return row;
}

// The rows are already built when they arrive and are shown in the order listed.
QWidget* cap_group(const QString& title, std::initializer_list<QWidget*> rows) {
  QVBoxLayout* col = nullptr;
  QWidget* group = column_box(col, 8);
  col->addWidget(label(title.toUpper(), 11, TextStyle::Secondary, QStringLiteral("Geist")));
  QVBoxLayout* list = nullptr;
  QWidget* body = column_box(list, 8);
  list->setContentsMargins(18, 0, 0, 0);
  for (QWidget* r : rows) list->addWidget(r);
  col->addWidget(body);
  return group;
}

QWidget* manifest_capabilities(const Capabilities& flags, const SendEdit& send, Refreshers& refresh) {
  const auto check = [&](std::size_t i) {
    return cap_check(QString::fromUtf8(kRows[i].name), QString::fromUtf8(kRows[i].description), flags[i], i, send,
                     refresh);
  };
  QWidget* mapper_read = nullptr;
  // The fixed check shows as on whatever the read flag holds, and it leaves that flag alone. It
  // gets no refresher and no click handler, so it cannot turn into the free form by itself;
  // editor_shape tells the two forms apart as "locked" and "free".
  if (flags[package_plan::kMapperWrite]) {
    QCheckBox* fixed = check_box(true);
    fixed->setEnabled(false);
    fixed->setObjectName(QStringLiteral("manifest-cap-%1").arg(package_plan::kMapperRead));
    mapper_read = cap_row(fixed, QStringLiteral("mapper"), QStringLiteral("read your maps (required by change maps)"),
                          TextStyle::Faint, nullptr);
  } else {
    mapper_read = check(package_plan::kMapperRead);
  }
  QVBoxLayout* col = nullptr;
  QWidget* tab = column_box(col, 16);
  col->addWidget(muted(QStringLiteral("The korvel:core APIs your scripts may call (the permissions.korvel block). "
                                      "Calling one you didn't request throws at runtime."),
                       11));
  col->addWidget(cap_group(QStringLiteral("Automations"), {check(0), check(1)}));
  col->addWidget(cap_group(QStringLiteral("Session"), {check(2), check(3), check(4), check(5)}));
  col->addWidget(cap_group(QStringLiteral("Display"), {check(6)}));
  col->addWidget(cap_group(QStringLiteral("Mapper"), {mapper_read, check(package_plan::kMapperWrite)}));
  col->addWidget(cap_group(QStringLiteral("Widgets"), {check(9)}));
  // Listed out of index order so that "emit / set" stands above "on / get / watch". Each check
  // still carries its own flag's index.
  col->addWidget(cap_group(QStringLiteral("Interop"), {check(11), check(10)}));
  col->addWidget(cap_group(QStringLiteral("Panes"), {check(12)}));
  col->addWidget(cap_group(QStringLiteral("GMCP"), {check(13)}));
  return tab;
}

}  // namespace korvel::ui::automations_window::own_package
