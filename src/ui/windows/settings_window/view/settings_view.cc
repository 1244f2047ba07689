/*
 * Draws the settings window from a state snapshot: a fixed navigation column, a thin rule and one
 * page at a time. The constructor sets up only the frame, and render fills it, rebuilding the
 * navigation when the tab changes and the page when the key made by key_of changes. Clicks go out
 * as messages through send_, and the next render shows their result. Account and Preferences also
 * keep pointers to live widgets, which are synced on each render without a rebuild. The social
 * panel is handed in from outside and is taken out of the old page before that page is replaced.
 */
#include "ui/windows/settings_window/view/settings_view.h"

#include <QLineEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <fmt/format.h>

#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/css.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/sends.h"
#include "ui/view_kit/text.h"

namespace korvel::ui::settings_window::view {

namespace bb = theme::builtins::button;
using view_kit::Padding;
using view_kit::qt;
using view_kit::sends;

// The colour is written with its alpha (HexArgb), since a plain #rrggbb name would lose the
// dimming. Opaque text scaled by 0.6 gets an alpha of about 153 out of 255.
QLabel* dim(const QString& text, int size) {
  QLabel* label = view_kit::text(text, size);
  label->setStyleSheet(
      QString("color: %1;").arg(theme::to_qcolor(view_kit::dialog_theme().text.scale_alpha(0.6F)).name(QColor::HexArgb)));
  return label;
}

// Picks the theme's success or danger colour. The colour is written into the label's own style
// sheet, so it stays as it was when the label was built.
QLabel* coloured(const QString& text, int size, bool success) {
  QLabel* label = view_kit::text(text, size);
  const auto& t = view_kit::dialog_theme();
  label->setStyleSheet(QString("color: %1;").arg(theme::to_qcolor(success ? t.success : t.danger).name(QColor::HexArgb)));
  return label;
}

// Hands back two things: the frame to place in a layout, and through inner the layout that callers
// fill. The frame owns that layout, and the name lets style rules and lookups find it.
QFrame* framed_box(const char* name, QVBoxLayout*& inner) {
  auto* box = new QFrame;
  box->setObjectName(name);
  box->setFrameShape(QFrame::StyledPanel);
  inner = new QVBoxLayout(box);
  inner->setContentsMargins(10, 10, 10, 10);
  return box;
}

SettingsView::SettingsView(Send send, QWidget* parent) : QWidget(parent), send_(std::move(send)) {
  setObjectName("settings-window");
  // A QWidget subclass does not paint a style sheet background by itself; without this attribute
  // the #settings-window rule below would not show.
  setAttribute(Qt::WA_StyledBackground);
  // The kit's looks, on the theme's own surfaces: a window has no modal
  // behind it to give it a background.
  const auto& t = view_kit::dialog_theme();
  // These rules follow the kit's, so they win where both are equally specific. Doubled braces come
  // out as single ones, and the named arguments fill in colours read once, at construction.
  setStyleSheet(view_kit::dialog_style_sheet() +
                QString::fromStdString(fmt::format(
                    "#settings-window {{ background: {bg}; }}\n"
                    "#settings-nav {{ background: {surface}; }}\n"
                    "QCheckBox {{ color: {text}; background: transparent; }}\n"
                    "QComboBox {{ color: {text}; background: {input}; border: 1px solid {border}; border-radius: 4px; "
                    "padding: 5px 10px; }}\n"
                    "QComboBox QAbstractItemView {{ color: {text}; background: {surface}; "
                    "selection-background-color: {highlight}; }}\n"
                    "QTextBrowser {{ color: {text}; background: {bg}; }}\n"
                    "QScrollBar:horizontal {{ background: transparent; height: 8px; margin: 0; }}\n"
                    "QScrollBar::handle:horizontal {{ background: {border}; border-radius: 4px; min-width: 24px; }}\n"
                    "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal {{ width: 0; }}\n"
                    "QScrollBar::add-page:horizontal, QScrollBar::sub-page:horizontal {{ background: transparent; }}\n",
                    fmt::arg("bg", view_kit::css(t.background)), fmt::arg("surface", view_kit::css(t.surface)),
                    fmt::arg("text", view_kit::css(t.text)), fmt::arg("input", view_kit::css(t.input_background)),
                    fmt::arg("border", view_kit::css(t.border)), fmt::arg("highlight", view_kit::css(t.highlight)))));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* nav = new QFrame;
  nav->setObjectName("settings-nav");
  nav->setFixedWidth(140);
  nav_ = new QVBoxLayout(nav);
  nav_->setContentsMargins(12, 12, 12, 12);
  row->addWidget(nav);
  auto* rule = new QFrame;
  rule->setFixedWidth(1);
  rule->setStyleSheet(QString::fromStdString(fmt::format("background: {};", view_kit::css(view_kit::dialog_theme().divider))));
  row->addWidget(rule);
  auto* content = new QWidget;
  content_ = new QVBoxLayout(content);
  content_->setContentsMargins(0, 0, 0, 0);
  // The stretch factor gives the page all the width left by the 140-pixel navigation and the
  // 1-pixel rule.
  row->addWidget(content, 1);
}

// Missing social state does not close the page; only state that says verification is needed does.
// A true result also promises friends_page a panel that is not null.
bool SettingsView::friends_open(const SettingsWindow& w, const AccountSnapshot& account) const {
  return account.email_verified && social_panel_ != nullptr && !(w.social && w.social->needs_verification);
}

// The page key holds no panel pointer, so swapping one panel for another could leave the key
// equal. Resetting the region makes the next render build the page again.
void SettingsView::set_social_panel(QWidget* panel) {
  social_panel_ = panel;
  page_region_.reset();
}

// Gathers what decides whether the page is rebuilt, filling in only the open tab's part so that
// changes elsewhere leave it alone. State that a page builder starts to read belongs here or in
// that page's sync step, or the page will go stale. Adding too much has a cost as well: a rebuild
// replaces the widgets, along with their focus and cursor.
SettingsView::PageKey SettingsView::key_of(const SettingsWindow& w, const AccountSnapshot& a) const {
  PageKey key{w.tab, {}, {}, {}, false, false};
  switch (w.tab) {
    case SettingsTab::Account: {
      AccountKey k{a.signed_in, a.email_verified, a.needs_nickname, a.checking, a.email, a.nickname, {},
                   w.editing_nickname};
      // Only whether the value is empty counts, so going from one non-empty value to another does
      // not rebuild the page.
      if (w.code_sent_to) k.code_sent_to_empty = w.code_sent_to->empty();
      key.account = std::move(k);
      break;
    }
    case SettingsTab::Preferences:
      // The font list is compared by its length and the open colour slot by which slot it is, so
      // edits to the colour inside that slot do not replace the widgets in use.
      key.preferences = PreferencesKey{w.system_fonts ? std::optional(w.system_fonts->size()) : std::nullopt,
                                       unlisted_font(w.system_fonts, w.working_settings.terminal_font_family),
                                       unlisted_theme(w.working_settings.theme), w.tweak_tab,
                                       w.open_color_slot ? std::optional(w.open_color_slot->slot) : std::nullopt};
      break;
    case SettingsTab::Security: {
      // The pending revoke is part of the key, so asking, confirming or cancelling redraws the
      // rows with or without the question.
      SecurityKey k{w.api_keys, w.sessions, {}, w.security_error, w.pending_revoke, a.signed_in};
      for (const auto& shown : w.new_api_keys) k.new_keys.push_back(shown.key.api_key);
      key.security = std::move(k);
      break;
    }
    case SettingsTab::Friends:
      key.friends_open = friends_open(w, a);
      key.signed_in = a.signed_in;
      break;
    case SettingsTab::Licenses:
      // The text itself stays out of the key, which saves copying and comparing a long document on
      // each render.
      key.licenses_loaded = w.licenses.has_value();
      break;
  }
  return key;
}

void SettingsView::render(const SettingsWindow& w, const AccountSnapshot& account) {
  // Keyed on the tab alone, because the selected look is the only thing in these buttons that
  // changes.
  nav_region_.update(w.tab, [&] {
    QVBoxLayout* column = nullptr;
    QWidget* buttons = view_kit::column_box(column, 4);
    for (const SettingsTab tab : kAllTabs) {
      auto* b = view_kit::button(qt(label(tab)), tab == w.tab ? bb::list_item_selected : bb::list_item,
                                 Padding{6, 10, 6, 10}, sends(send_, TabSelected{tab}), 14,
                                 QString("settings-tab-%1").arg(static_cast<int>(tab)));
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      column->addWidget(b);
    }
    column->addStretch(1);
    view_kit::replace_widget(nav_, nav_buttons_, buttons);
  });
  page_region_.update(key_of(w, account), [&] {
    // The social panel outlives the pages around it.
    if (social_panel_ != nullptr && social_panel_->parentWidget() != nullptr) social_panel_->setParent(nullptr);
    // These point at widgets of the page about to go, so they are cleared first; build_page then
    // fills in the ones for the tab it builds.
    account_live_ = {};
    preferences_live_ = {};
    view_kit::replace_widget(content_, page_, build_page(w, account));
    // A new step of the sign-in opens on the field typed in next.
    if (account_live_.opens_on != nullptr) account_live_.opens_on->setFocus(Qt::OtherFocusReason);
  });
  // Runs after the region update, so the pointers belong to the current page, and runs even when
  // nothing was rebuilt. This is how state left out of the key reaches the widgets.
  if (w.tab == SettingsTab::Account) sync_account(w, account_live_);
  if (w.tab == SettingsTab::Preferences) sync_preferences(w, preferences_live_);
}

QWidget* SettingsView::build_page(const SettingsWindow& w, const AccountSnapshot& account) {
  // Skips the padding and scroll area below, as the text browser scrolls by itself and sets its
  // own margins.
  if (w.tab == SettingsTab::Licenses) return licenses_page(w);
  QWidget* inner = nullptr;
  switch (w.tab) {
    case SettingsTab::Account:
      inner = account_page(w, account, send_, account_live_);
      break;
    case SettingsTab::Preferences:
      inner = preferences_page(w, send_, preferences_live_);
      break;
    case SettingsTab::Security:
      inner = security_page(w, account, send_);
      break;
    // Only Friends gets here, since Licenses has already returned. A new tab would also land here
    // until it has its own case.
    default:
      inner = friends_page(friends_open(w, account), account.signed_in);
      break;
  }
  auto* padded = new QWidget;
  auto* column = new QVBoxLayout(padded);
  column->setContentsMargins(16, 16, 16, 16);
  column->addWidget(inner);
  auto* scroll = new QScrollArea;
  scroll->setObjectName("settings-page-scroll");
  // Lets the page follow the width of the view; otherwise it would keep its own size and leave the
  // rest blank.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setWidget(padded);
  return scroll;
}

QWidget* SettingsView::friends_page(bool open, bool signed_in) {
  QVBoxLayout* column = nullptr;
  QWidget* page = view_kit::column_box(column, 12);
  if (open) {
    column->addWidget(social_panel_);
    // Taking the panel out of its old page with setParent hid it, so it has to be shown again
    // explicitly.
    social_panel_->show();
    return page;
  }
  column->addWidget(view_kit::text("Friends", 20));
  column->addWidget(view_kit::text(signed_in ? "Verify your email to add friends and share maps"
                                             : "Sign in to add friends and share maps",
                                   14));
  column->addWidget(go_to_account(send_), 0, Qt::AlignLeft);
  column->addStretch(1);
  return page;
}

QWidget* SettingsView::licenses_page(const SettingsWindow& w) {
  if (!w.licenses) {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(16, 16, 16, 16);
    column->addWidget(view_kit::text("Loading…", 13));
    column->addStretch(1);
    return page;
  }
  auto* browser = new QTextBrowser;
  browser->setObjectName("settings-licenses");
  // The browser would otherwise try to load a clicked link in place of the licenses. With this
  // off, anchorClicked still fires and the link goes out as a message.
  browser->setOpenLinks(false);
  browser->setOpenExternalLinks(false);
  browser->setFrameShape(QFrame::NoFrame);
  browser->setContentsMargins(16, 16, 16, 16);
  browser->document()->setDocumentMargin(16);
  QFont font = browser->font();
  font.setPixelSize(13);
  browser->document()->setDefaultFont(font);
  browser->setMarkdown(qt(*w.licenses));
  // The lambda holds its own copy of send_ instead of the view, and the connection ends when the
  // browser is destroyed.
  QObject::connect(browser, &QTextBrowser::anchorClicked, browser,
                   [send = send_](const QUrl& url) { send(LicenseLinkClicked{url.toString().toStdString()}); });
  return browser;
}

// Searches the current page at any depth by object name, so navigation buttons are not found.
// Returns false when there is no page, no match or the match is hidden. Visibility is judged
// relative to this view, so a field counts as visible even before the window itself is shown.
bool SettingsView::focus_input(std::string_view id) {
  if (page_ == nullptr) return false;
  auto* target = page_->findChild<QWidget*>(qt(id));
  if (target == nullptr || !target->isVisibleTo(this)) return false;
  target->setFocus(Qt::OtherFocusReason);
  return true;
}

}  // namespace korvel::ui::settings_window::view
