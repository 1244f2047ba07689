#pragma once

// The parts the package scenes share: the rating spans and the star row,
// a registry result's card, a labelled figure, a dependency's link row, a
// README drawn from Markdown whose links go to the window's one link
// handler, the faint card box and the package's settings section.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "ui/windows/automations_window/state.h"
#include "ui/windows/automations_window/view/common.h"
#include "ui/windows/automations_window/view/scenes.h"

class QLabel;
class QWidget;

namespace korvel::ui::automations_window::install {
class ParamConfigView;
}

namespace korvel::ui::automations_window::view {

// "★ 4.5 (12)" with the star coloured, or "unrated", as rich text.
[[nodiscard]] QString rating_spans(std::optional<double> average, std::int64_t count);
// "Rate" and five star buttons; the n-th sends `rate(n)`.
QWidget* star_rate_row(std::function<Message(std::int16_t)> rate, const Sink& sink);
// "{owner} · v{version} · {n} installs · " and the rating spans, as rich text.
[[nodiscard]] QString metrics_line(const std::string& owner, const std::optional<std::string>& version,
                                   std::int64_t installs, std::optional<double> average, std::int64_t count);
// Whether the lock copy holds "korvel://owner/name".
[[nodiscard]] bool is_installed(const State& window, const std::string& owner, const std::string& name);
QWidget* discover_result_card(const State& window, const records::PackageSearchResult& result,
                              const Sink& sink);
QWidget* metric(const QString& label, const QString& value);
// Under a package's switch when what keeps it on is that switch itself.
inline constexpr std::string_view kSwitchedOnHere = "Switched on for this server.";
QWidget* dep_link_row(const std::string& spec, bool enabled, const std::string& version_text, bool live_words,
                      const Sink& sink);
// The README at a base size of 13 px; a click on a link sends OpenUrl.
QLabel* markdown_view(const std::string& markdown, const Sink& sink);
// Text colour at 4 % on a thin border, corners of 6 px.
QWidget* faint_card(QWidget* content, int padding);
// A rich text label (only this program's markup goes in; texts are escaped).
QLabel* rich(const QString& html, int size, TextStyle tone);
// The "Settings" section of a package (its parameters' values), its edits
// sent as the window's messages; `id` is its object name.
install::ParamConfigView* package_settings(const Sink& sink, const char* id);
// HTML-escaped text of a UTF-8 string.
[[nodiscard]] QString esc(std::string_view text);

}  // namespace korvel::ui::automations_window::view
