/*
 * Shows the state of the window's install flow in one column of four parts: a busy line, an error,
 * the consent prompt and the parameter prompt. The constructor builds all four once and hides
 * them; sync() then shows, hides and fills them from the state it is given. Answers travel the
 * other way: each prompt's message is translated into a window message and passed to sink_, and
 * the result becomes visible at the next sync().
 */
#include "ui/windows/automations_window/install/install_area_view.h"

#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/view_kit/region.h"
#include "ui/windows/automations_window/install/consent_prompt_view.h"
#include "ui/windows/automations_window/install/param_prompt_view.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window::install {

// The window's shared view parts.
using namespace view;

namespace {

// Joins several lambdas into one overload set for std::visit, which picks the one matching the
// held alternative. An alternative that no lambda accepts fails to compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

InstallArea::InstallArea(Sink sink, QWidget* parent) : QWidget(parent), sink_(std::move(sink)) {
  setObjectName(QStringLiteral("automations-install"));
  auto* centre = new QHBoxLayout(this);
  // The scenes' page margins, so the prompt lines up with the scene below.
  centre->setContentsMargins(30, 26, 30, 0);
  auto* body = new QWidget;
  // In an area 1000 px wide the margins leave 940, of which the body takes at most 860.
  body->setMaximumWidth(860);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  centre->addWidget(body, 1);

  working_ = label(QStringLiteral("Working…"), 13, TextStyle::Secondary);
  working_->setObjectName(QStringLiteral("install-working"));
  error_ = label({}, 13, TextStyle::Danger);
  error_->setObjectName(QStringLiteral("install-error"));
  error_->setWordWrap(true);
  consent_ = new install::ConsentPromptView([this](install::ConsentMessage m) {
    std::visit(Overload{[&](install::consent::Grant g) { sink_(message::ConsentGrant{g.enable}); },
                        [&](install::consent::Dismiss) { sink_(message::CancelConsent{}); }},
               m);
  });
  consent_->setObjectName(QStringLiteral("install-consent"));
  // `m` is the lambda's own copy, so the key and the edit can be moved out of it. The final `true`
  // marks the edit as the prompt's, which the handler needs to tell it from one made in the
  // settings section.
  prompt_ = new install::ParamPromptView([this](install::ParamPromptMessage m) {
    std::visit(Overload{[&](install::param_prompt::Edit& e) {
                          sink_(message::ParamValueEdited{
                              std::move(e.key), std::make_shared<const records::ParamValueEdit>(std::move(e.edit)),
                              true});
                        },
                        [&](install::param_prompt::Submit) { sink_(message::ParamPromptSubmit{}); },
                        [&](install::param_prompt::Cancel) { sink_(message::ParamPromptCancel{}); }},
               m);
  });
  prompt_->setObjectName(QStringLiteral("install-param-prompt"));
  // The casts give the braced list a single element type, without which it could not be deduced.
  for (QWidget* part : {static_cast<QWidget*>(working_), static_cast<QWidget*>(error_),
                        static_cast<QWidget*>(consent_), static_cast<QWidget*>(prompt_)}) {
    part->hide();
    column->addWidget(part);
  }
}

// The optionals are read only when set. An error's old text may stay in its label, but the label
// is hidden then.
void InstallArea::sync(const State& w) {
  const auto& flow = w.install;
  working_->setVisible(flow.busy);
  error_->setVisible(flow.error.has_value());
  if (flow.error) view_kit::set_live_text(error_, QString::fromStdString(*flow.error));
  consent_->setVisible(flow.consent.has_value());
  if (flow.consent) consent_->show_prompt(*flow.consent);
  // Consent goes first: if both are set, the parameter prompt waits hidden until the consent is
  // gone.
  const bool prompting = flow.prompt && !flow.consent;
  prompt_->setVisible(prompting);
  if (prompting) prompt_->show_prompt(*flow.prompt);
  // Hiding the whole area when it has nothing to show also frees the space of its top margin.
  setVisible(flow.busy || flow.error || flow.consent || flow.prompt);
}

}  // namespace korvel::ui::automations_window::install
