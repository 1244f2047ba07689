#include "ui/windows/automations_window/view/package_parts.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

#include "cloud/registry/comment_view.h"
#include "cloud/registry/package_search_result.h"
#include "theme/qt_style.h"
#include "ui/view_kit/button.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/windows/automations_window/install/param_config_view.h"
#include "ui/windows/automations_window/model/package_graph.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/records.h"

namespace korvel::ui::automations_window::view {

namespace {

namespace button = theme::builtins::button;

// The rating stars' gold, readable on the light and the dark themes.
const QString kStarColor = QStringLiteral("#E8A317");

// The length is passed along because a string_view need not end in a null byte.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Needed for outside text that goes into a rich label, where a "<" would otherwise be read as the
// start of a tag.
QString esc(std::string_view text) { return qs(text).toHtmlEscaped(); }

// Without an average the count is ignored. An average of 4.46 from 12 ratings is rounded to one
// decimal and reads "4.5 (12)".
QString rating_spans(std::optional<double> average, std::int64_t count) {
  if (!average) return QStringLiteral("unrated");
  return QStringLiteral("<span style=\"color:%1\">★</span> %2")
      .arg(kStarColor, esc(fmt::format("{:.1f} ({})", *average, count)));
}

QString metrics_line(const std::string& owner, const std::optional<std::string>& version, std::int64_t installs,
                     std::optional<double> average, std::int64_t count) {
  // Only the first half is escaped here. The rating spans are markup already, and escaping them
  // again would show their tags as text. A missing version gives "v—".
  return esc(fmt::format("{} · v{} · {} installs · ", owner, version.value_or("—"), installs)) +
         rating_spans(average, count);
}

// The html is used as it comes, so callers have to escape the outside text in it first.
QLabel* rich(const QString& html, int size, TextStyle tone) {
  auto* l = label(html, size, tone);
  l->setTextFormat(Qt::RichText);
  l->setWordWrap(true);
  return l;
}

QWidget* star_rate_row(std::function<Message(std::int16_t)> rate, const Sink& sink) {
  QHBoxLayout* layout = nullptr;
  QWidget* row = view_kit::row_box(layout, 6);
  row->setObjectName(QStringLiteral("star-rate-row"));
  layout->addWidget(label(QStringLiteral("Rate"), 12));
  for (std::int16_t n = 1; n <= 5; ++n) {
    // n is captured by value, so each button keeps its own rating from 1 to 5 after the loop has
    // moved on.
    auto* star = view_kit::button(QStringLiteral("★"), button::subtle, {2, 2, 2, 2}, [sink, rate, n] { sink(rate(n)); },
                                  13, QStringLiteral("rate-star-%1").arg(n));
    // Added to the button's own sheet, because setting a new one would drop the look that
    // view_kit::button gave it.
    star->setStyleSheet(star->styleSheet() + QStringLiteral(" QPushButton { color: %1; }").arg(kStarColor));
    star->setToolTip(QStringLiteral("%1 of 5").arg(n));
    layout->addWidget(star);
  }
  layout->addStretch(1);
  return row;
}

// The match is on the full specifier, so owner and name have to be spelled as in the installed
// entry.
bool is_installed(const State& w, const std::string& owner, const std::string& name) {
  return w.installed.find(fmt::format("korvel://{}/{}", owner, name)) != nullptr;
}

QWidget* faint_card(QWidget* content, int padding) {
  const auto& look = view_kit::dialog_theme();
  const QColor text = theme::to_qcolor(look.text);
  QColor wash = text;
  // setAlphaF replaces the alpha, so the wash is 4 % and the edge 10 % even if the theme's text
  // colour is translucent itself.
  wash.setAlphaF(0.04);
  QColor edge = text;
  edge.setAlphaF(0.10);
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("faint-card"));
  box->setAttribute(Qt::WA_StyledBackground, true);
  // The object name in the selector keeps the fill and border from being inherited by the content
  // inside the box.
  box->setStyleSheet(QStringLiteral("#faint-card { background: %1; border: 1px solid %2; border-radius: 6px; }")
                         .arg(rgba(wash), rgba(edge)));
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(padding, padding, padding, padding);
  layout->addWidget(content);
  return box;
}

// Whether the package is installed is settled once, while the card is built. It decides both the
// badge and the buttons: Manage for an installed package, View and Install for the others.
QWidget* discover_result_card(const State& w, const records::PackageSearchResult& r, const Sink& sink) {
  const auto& look = view_kit::dialog_theme();
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("result-card"));
  card->setAttribute(Qt::WA_StyledBackground, true);
  card->setStyleSheet(QStringLiteral("#result-card { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(rgba(theme::to_qcolor(look.surface)), rgba(theme::to_qcolor(look.border))));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 12, 12, 12);
  row->setSpacing(10);
  const bool installed = is_installed(w, r.owner_nickname, r.name);
  auto* info = new QVBoxLayout;
  info->setSpacing(3);
  auto* title = new QHBoxLayout;
  title->setSpacing(8);
  auto* name = label(qs(r.name), 15);
  name->setObjectName(QStringLiteral("result-name"));
  title->addWidget(name);
  if (installed) title->addWidget(badge(QStringLiteral("Installed")));
  title->addStretch(1);
  info->addLayout(title);
  if (!r.description.empty()) {
    auto* d = label(qs(r.description), 12, TextStyle::Secondary);
    d->setWordWrap(true);
    info->addWidget(d);
  }
  auto* metrics = rich(metrics_line(r.owner_nickname, r.latest_version, r.install_count, r.avg_rating, r.rating_count),
                       11, TextStyle::Faint);
  metrics->setObjectName(QStringLiteral("result-metrics"));
  info->addWidget(metrics);
  row->addLayout(info, 1);
  if (installed) {
    // The message is built now and stored in the handler, so r may go away before the click. It
    // carries the same specifier that is_installed looks up.
    row->addWidget(view_kit::button(QStringLiteral("Manage"), button::secondary, {5, 10, 5, 10},
                                    [sink, m = Message{message::OpenInstalledPackage{
                                               fmt::format("korvel://{}/{}", r.owner_nickname, r.name)}}] { sink(m); },
                                    12, QStringLiteral("result-manage")));
  } else {
    // View identifies the package by its id, while Install below sends its name. Both send the
    // owner as well.
    row->addWidget(view_kit::button(QStringLiteral("View"), button::secondary, {5, 10, 5, 10},
                                    [sink, m = Message{message::DiscoverSelect{r.owner_nickname, r.package_id}}] {
                                      sink(m);
                                    },
                                    12, QStringLiteral("result-view")));
    row->addWidget(view_kit::button(QStringLiteral("Install"), button::primary, {5, 10, 5, 10},
                                    [sink, m = Message{message::DiscoverInstallResult{r.owner_nickname, r.name}}] {
                                      sink(m);
                                    },
                                    12, QStringLiteral("result-install")));
  }
  return card;
}

QWidget* metric(const QString& caption, const QString& value) {
  QVBoxLayout* column = nullptr;
  QWidget* box = view_kit::column_box(column, 2);
  box->setObjectName(QStringLiteral("metric"));
  auto* v = label(value, 20, TextStyle::Default, QStringLiteral("Geist"));
  // Rich text lets a value carry markup such as the coloured star, so a caller must escape any
  // outside text in it.
  v->setTextFormat(Qt::RichText);
  // Starting from the label's current font keeps the family and pixel size that label set, and
  // only the weight changes.
  QFont f = v->font();
  f.setWeight(QFont::Light);
  v->setFont(f);
  column->addWidget(v);
  column->addWidget(label(caption.toUpper(), 10, TextStyle::Faint));
  return box;
}

// The dot follows enabled alone. live_words changes just the wording: an enabled package reads
// "active" with it and "enabled" without it, a disabled one "inactive" or "disabled".
QWidget* dep_link_row(const std::string& spec, bool enabled, const std::string& version_text, bool live_words,
                      const Sink& sink) {
  // A local package opens in its own scene, where its switch is.
  auto* row = new ClickRow([sink, spec] {
    // The specifier is sorted out at click time. A local one is sent as its bare name, any other
    // as the whole specifier.
    if (const auto local = model::local_package_name(spec)) {
      sink(message::OpenOwnedPackage{std::string(*local)});
    } else {
      sink(message::OpenInstalledPackage{spec});
    }
  });
  row->setObjectName(QStringLiteral("dep-link-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(8);
  layout->addWidget(status_dot(enabled ? model::NodeStatus::Enabled : model::NodeStatus::Disabled));
  layout->addWidget(label(qs(model::package_display_name(spec)), 13));
  layout->addWidget(label(qs(version_text), 12, TextStyle::Secondary));
  layout->addStretch(1);
  const char* word = live_words ? (enabled ? "active" : "inactive") : (enabled ? "enabled" : "disabled");
  layout->addWidget(label(QString::fromLatin1(word), 11, TextStyle::Faint));
  layout->addWidget(label(QStringLiteral("›"), 14, TextStyle::Secondary));
  return row;
}

QLabel* markdown_view(const std::string& markdown, const Sink& sink) {
  auto* view = label({}, 13);
  view->setObjectName(QStringLiteral("readme"));
  // label leaves the format at plain text, in which the Markdown would show as raw source.
  view->setTextFormat(Qt::MarkdownText);
  view->setText(qs(markdown));
  view->setWordWrap(true);
  // With this off, Qt doesn't open a clicked link itself but emits linkActivated, which is passed
  // on as a message below.
  view->setOpenExternalLinks(false);
  QPalette links = view->palette();
  // The link colour comes from the palette, not from the colour in the label's style sheet.
  links.setColor(QPalette::Link, QColor(0x58, 0x65, 0xF2));
  view->setPalette(links);
  view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // The label is also the context object, so the connection ends when the label is destroyed.
  QObject::connect(view, &QLabel::linkActivated, view,
                   [sink](const QString& url) { sink(message::OpenUrl{url.toStdString()}); });
  return view;
}

// Translates the view's own messages into the window's. The message arrives by value, which lets
// the visitor move the key and the edit out of it instead of copying them.
install::ParamConfigView* package_settings(const Sink& sink, const char* id) {
  auto* view = new install::ParamConfigView([sink](install::ParamConfigMessage m) {
    std::visit(
        [&]<class M>(M& x) {
          if constexpr (std::is_same_v<M, install::param_config::Edit>) {
            // The edit moves into a shared const object, so copies of the message share one edit
            // that can't be changed through them.
            sink(message::ParamValueEdited{std::move(x.key),
                                           std::make_shared<const records::ParamValueEdit>(std::move(x.edit)), false});
          } else if constexpr (std::is_same_v<M, install::param_config::Save>) {
            sink(message::ParamConfigSave{});
          } else {
            // This branch takes whatever is neither Edit nor Save, so a new kind of message with a
            // key member would end up here too. Give it a branch of its own.
            sink(message::ParamConfigClearSecret{std::move(x.key)});
          }
        },
        m);
  });
  view->setObjectName(QString::fromUtf8(id));
  return view;
}

}  // namespace korvel::ui::automations_window::view
