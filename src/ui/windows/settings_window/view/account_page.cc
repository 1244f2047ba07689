// The Account tab: the sign-in form (email step, code step), or the
// signed-in account with its verify box, nickname section and sign-out.

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "ui/view_kit/button.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"
#include "ui/view_kit/text_input.h"
#include "ui/windows/settings_window/view/pages.h"

namespace korvel::ui::settings_window::view {
namespace {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;

// kWide pads the main button of a signed-out step; kNormal pads the smaller buttons beside it and
// those of the signed-in form.
constexpr Padding kWide{6, 16, 6, 16};
constexpr Padding kNormal{4, 10, 4, 10};

QLineEdit* input(std::string_view id, const char* placeholder, const std::string& value, int width,
                 std::function<void(std::string)> changed, std::function<void()> submit) {
  QLineEdit* field = view_kit::text_input(id, placeholder, value, std::move(changed), std::move(submit));
  field->setFixedWidth(width);
  return field;
}

// Keeps a button at its own size instead of letting the column stretch it, and returns it so the
// call fits inside addWidget.
QPushButton* left(QPushButton* b) {
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

// First signed-out step. Submitting the field and pressing the button both send SendCode.
// live.email and live.opens_on end up as the same field.
void email_step(QVBoxLayout* column, const SettingsWindow& w, const Send& send, AccountLive& live) {
  column->addWidget(view_kit::text("Sign in", 15));
  live.email = input(kEmailInput, "email", w.email_input, 280, [send](std::string t) { send(EmailChanged{std::move(t)}); },
                     sends(send, SendCode{}));
  column->addWidget(live.email);
  live.opens_on = live.email;
  column->addWidget(view_kit::text(
      "We'll email you a one-time code — there is no password. New to korvel? Just enter your email; your account "
      "is created automatically.",
      12));
  column->addWidget(left(view_kit::button("Email me a code", bb::primary, kWide, sends(send, SendCode{}), 14,
                                          "settings-send-code")),
                    0, Qt::AlignLeft);
  // The field as it reads when pressed: the code step then asks for no address.
  auto* existing = view_kit::button("I already have a code", bb::link, Padding{2, 2, 2, 2}, {}, 12, "settings-have-code");
  // The handler keeps the field's pointer, not a reference to live, which may point elsewhere by
  // the time of the press. With the button as context object, the connection ends when the button
  // is destroyed. Spaces at both ends are cut before the text is sent.
  QObject::connect(existing, &QPushButton::clicked, existing, [send, field = live.email] {
    const std::string text = field->text().trimmed().toStdString();
    send(CodeTargetChanged{text});
  });
  column->addWidget(left(existing), 0, Qt::AlignLeft);
}

// Second signed-out step. code_sent_to must hold a value here, which account_page checks before
// the call; the value may still be an empty string, and then no address is known.
void code_step(QVBoxLayout* column, const SettingsWindow& w, const Send& send, AccountLive& live) {
  column->addWidget(view_kit::text("Check your email", 15));
  if (!w.code_sent_to->empty()) {
    column->addWidget(view_kit::text(
        qt("We emailed a code to " + *w.code_sent_to + ". Paste it below — codes expire after 15 minutes."), 13));
  } else {
    // With no address known the form asks for it above the code, and submitting either field sends
    // VerifyCode.
    live.email = input(kEmailInput, "email", w.email_input, 280,
                       [send](std::string t) { send(EmailChanged{std::move(t)}); }, sends(send, VerifyCode{}));
    column->addWidget(live.email);
  }
  live.code = input(kCodeInput, "code from the email", w.code_input, 280,
                    [send](std::string t) { send(CodeChanged{std::move(t)}); }, sends(send, VerifyCode{}));
  column->addWidget(live.code);
  // The keyboard starts in the first field this step shows: the address if it is asked for, else
  // the code.
  live.opens_on = w.code_sent_to->empty() ? live.email : live.code;
  column->addWidget(view_kit::row({view_kit::button("Sign in", bb::primary, kWide, sends(send, VerifyCode{}), 14,
                                                    "settings-sign-in"),
                                   view_kit::button("Resend code", bb::secondary, kNormal, sends(send, ResendCode{}), 13,
                                                    "settings-resend")},
                                  8));
  // Back sends no value at all, which is not the same as an empty address: account_page shows the
  // email step for nullopt, but the code step with its address field for an empty string.
  column->addWidget(left(view_kit::button("Back", bb::link, Padding{2, 2, 2, 2},
                                          sends(send, CodeTargetChanged{std::nullopt}), 12, "settings-back")),
                    0, Qt::AlignLeft);
}

// Stacks the signed-in form from top to bottom: who is signed in, the verify box while it is
// needed, one of three nickname parts, then sign-out. opens_on is left as it came in.
void signed_in(QVBoxLayout* column, const SettingsWindow& w, const AccountSnapshot& a, const Send& send,
               AccountLive& live) {
  if (!a.email) {
    column->addWidget(view_kit::text("Signed in.", 14));
  } else {
    QLabel* badge = coloured(a.email_verified ? "verified" : "not verified", 12, a.email_verified);
    column->addWidget(view_kit::row({view_kit::text(qt(*a.email), 14), badge}, 8));
    column->addWidget(view_kit::text(a.nickname ? qt("Signed in as " + *a.nickname) : "Signed in (no nickname yet)", 14));
  }
  if (!a.email_verified) {
    QVBoxLayout* inner = nullptr;
    QFrame* box = framed_box("settings-verify-box", inner);
    inner->setSpacing(8);
    inner->addWidget(view_kit::text("Verify your email to use cloud features (friends, sharing, sync).", 13));
    // Uses the same live.code as the code step, so sync_account serves both forms without knowing
    // which one is shown.
    live.code = input(kCodeInput, "code from the email", w.code_input, 380,
                      [send](std::string t) { send(CodeChanged{std::move(t)}); }, sends(send, VerifyCode{}));
    inner->addWidget(view_kit::row({live.code,
                                    view_kit::button("Verify", bb::primary, kNormal, sends(send, VerifyCode{}), 13),
                                    view_kit::button("Email me a code", bb::secondary, kNormal,
                                                     sends(send, ResendCode{}), 13),
                                    view_kit::button("Re-check", bb::secondary, kNormal, sends(send, Recheck{}), 13)},
                                   8));
    column->addWidget(box);
  }
  // A lambda, so that the field is created just in the branch that places it. The third branch
  // shows a button instead and leaves live.nickname as it was.
  auto nickname_field = [&] {
    live.nickname = input(kNicknameInput, "nickname (3-24 letters, digits, - or _)", w.nickname_input, 280,
                          [send](std::string t) { send(NicknameChanged{std::move(t)}); }, sends(send, SaveNickname{}));
    return live.nickname;
  };
  // Tested before editing_nickname, so an account that still has to choose a nickname gets no
  // Cancel button even while editing is on.
  if (a.needs_nickname) {
    auto* section = view_kit::column({view_kit::text("Choose your nickname", 14),
                                      view_kit::text("This is your public handle — others find and friend you by it.", 12)},
                                     6);
    section->layout()->addWidget(view_kit::row(
        {nickname_field(),
         view_kit::button("Claim handle", bb::primary, kNormal, sends(send, SaveNickname{}), 13, "settings-claim")},
        8));
    column->addWidget(section);
  } else if (w.editing_nickname) {
    auto* section = view_kit::column(
        {view_kit::row({nickname_field(),
                        view_kit::button("Save", bb::primary, kNormal, sends(send, SaveNickname{}), 13,
                                         "settings-save-nickname"),
                        view_kit::button("Cancel", bb::secondary, kNormal, sends(send, EditNickname{false}), 13)},
                       8),
         view_kit::text("Changing your nickname changes how others find you.", 12)},
        4);
    column->addWidget(section);
  } else {
    column->addWidget(left(view_kit::button("Change nickname", bb::secondary, kNormal, sends(send, EditNickname{true}),
                                            13, "settings-change-nickname")),
                      0, Qt::AlignLeft);
  }
  auto* everywhere = new QCheckBox("also sign out everywhere (all devices)");
  // Set before the connect: toggled also fires on setChecked, and a rebuild would otherwise send
  // the stored value back as if the user had clicked.
  everywhere->setChecked(w.sign_out_everywhere);
  QObject::connect(everywhere, &QCheckBox::toggled, everywhere,
                   [send](bool on) { send(SignOutEverywhereToggled{on}); });
  column->addWidget(view_kit::row(
      {view_kit::button("Sign out", bb::secondary, kNormal, sends(send, SignOut{}), 13, "settings-sign-out"), everywhere},
      12));
}

}  // namespace

// Builds the page for the state of this moment. live should come in with null pointers, because a
// form fills in just the fields it shows, and sync_account would otherwise reach for fields of an
// earlier page. A change of checking, signed_in, code_sent_to or editing_nickname needs a rebuild,
// as sync_account does not show it.
QWidget* account_page(const SettingsWindow& w, const AccountSnapshot& account, const Send& send, AccountLive& live) {
  QVBoxLayout* column = nullptr;
  QWidget* page = view_kit::column_box(column, 12);
  column->addWidget(view_kit::text("Account", 20));
  if (account.checking) column->addWidget(view_kit::text("Checking account status…", 13));
  QVBoxLayout* form_column = nullptr;
  QWidget* form = view_kit::column_box(form_column, account.signed_in ? 12 : 8);
  // Being signed in wins over a code step still noted in code_sent_to.
  if (account.signed_in) {
    signed_in(form_column, w, account, send, live);
  } else if (w.code_sent_to) {
    code_step(form_column, w, send, live);
  } else {
    email_step(form_column, w, send, live);
  }
  column->addWidget(form);
  live.busy = view_kit::text({}, 13);
  live.error = coloured({}, 13, false);
  live.notice = coloured({}, 13, true);
  for (QLabel* line : {live.busy, live.error, live.notice}) column->addWidget(line);
  column->addStretch(1);
  // Comes last: sync_account uses the three labels without a null check, and they need their
  // parent by then, since showing a parentless widget would open it as a window.
  sync_account(w, live);
  return page;
}

void sync_account(const SettingsWindow& w, AccountLive& live) {
  view_kit::set_live_text(live.email, qt(w.email_input));
  view_kit::set_live_text(live.code, qt(w.code_input));
  view_kit::set_live_text(live.nickname, qt(w.nickname_input));
  const auto line = [](QLabel* label, const std::optional<std::string_view>& text) {
    // A missing text empties the label and also hides it, so that it takes no room in the column.
    view_kit::set_live_text(label, text ? qt(*text) : QString());
    label->setVisible(text.has_value());
  };
  line(live.busy, w.busy);
  // A view into the window's own string is enough, as the label's text is set before this function
  // returns.
  line(live.error, w.error ? std::optional<std::string_view>(*w.error) : std::nullopt);
  line(live.notice, w.notice ? std::optional<std::string_view>(*w.notice) : std::nullopt);
}

}  // namespace korvel::ui::settings_window::view
