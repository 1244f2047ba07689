#pragma once

// The folder share dialog's body. Its recipient list follows the filter in
// a part of its own, so the filter input keeps focus and cursor while
// typed in.

#include <functional>
#include <optional>
#include <set>
#include <variant>
#include <string>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "ui/view_kit/button.h"
#include "ui/windows/map_editor_window/modals/share_atlas_dialog.h"
#include "ui/windows/map_editor_window/view/dialog_shapes.h"
#include "ui/windows/map_editor_window/view/parts.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace korvel::ui::map_editor_window::view {

struct ShareParts {
  QLineEdit* filter = nullptr;
  QVBoxLayout* recipients = nullptr;  // where the friend checkboxes go
};

[[nodiscard]] QWidget* share_atlas_view(const modals::ShareAtlasDialog& d, const Send& send, ShareParts& parts);
[[nodiscard]] QWidget* share_atlas_recipients(const modals::ShareAtlasDialog& d, const Send& send);
[[nodiscard]] ShareAtlasShape share_atlas_shape_key(const modals::ShareAtlasDialog& d);
[[nodiscard]] RecipientsShape share_atlas_recipients_key(const modals::ShareAtlasDialog& d);

// The friend list's place below a share dialog's filter, added to `into`: a
// line while it loads, when it failed or is empty, else the slot that
// `parts.recipients` names.
void add_recipient_slot(QWidget* into, const modals::FriendsState& friends, ShareParts& parts);
// The friends who pass `filter`, each a checkbox ticked when a recipient.
[[nodiscard]] QWidget* recipient_list(const modals::FriendsState& friends, const std::string& filter,
                                      const std::set<boost::uuids::uuid>& recipients,
                                      const std::function<void(boost::uuids::uuid, bool)>& toggled);
// What `recipient_list` shows, as the key of its region.
[[nodiscard]] RecipientsShape recipients_key(const modals::FriendsState& friends, const std::string& filter,
                                             const std::set<boost::uuids::uuid>& recipients);
// What both share dialogs show alike, as part of their keys.
template <class Dialog>
[[nodiscard]] ShareCommonShape share_common_shape(const Dialog& d) {
  const auto* friends_failure = std::get_if<std::string>(&d.friends);
  const auto* grants_failure = std::get_if<std::string>(&d.grants);
  ShareCommonShape k{.generation = d.generation,
                     .friends = d.friends.index(),
                     .grants = d.grants.index(),
                     .flags = d.flags,
                     .sharing = d.sharing,
                     .no_recipients = d.recipients.empty(),
                     .error = d.error,
                     .revoking = d.revoking,
                     .friends_failure = friends_failure ? std::optional(*friends_failure) : std::nullopt,
                     .grants_failure = grants_failure ? std::optional(*grants_failure) : std::nullopt,
                     .confirm_revoke = d.confirm_revoke,
                     .host_hints = d.host_hints,
                     .outcomes = {}};
  for (const auto& o : d.results) k.outcomes.push_back(modals::outcome_line(o));
  return k;
}
// The last submit's outcome lines; none before a submit.
[[nodiscard]] QWidget* outcome_lines(const std::vector<modals::ShareOutcome>& results);
// The "Disclose servers" section of both share dialogs; none without hosts.
[[nodiscard]] QWidget* disclose_servers(const std::vector<modals::HostHintChoice>& hints,
                                        const std::function<void(std::string, bool)>& toggled);
// The "Who has access" section of both share dialogs: the dialog's error
// line, then "Loading…", the load's failure, "Not shared with anyone yet."
// or the grants `list` draws, in a box that scrolls past `max`.
[[nodiscard]] QWidget* access_frame(const std::optional<std::string>& error, bool loading, const std::string* failure,
                                    const std::function<QWidget*()>& list, int max);
template <class Row>
[[nodiscard]] QWidget* access_section(const modals::GrantsState<Row>& grants, const std::optional<std::string>& error,
                                      int max, const std::function<QWidget*(const std::vector<Row>&)>& list) {
  const auto* rows = std::get_if<std::vector<Row>>(&grants);
  return access_frame(error, std::holds_alternative<modals::GrantsLoading>(grants), std::get_if<std::string>(&grants),
                      rows == nullptr || rows->empty() ? std::function<QWidget*()>() : [&] { return list(*rows); },
                      max);
}
// A 12-pt line in the theme's success colour.
[[nodiscard]] QLabel* success_line(const std::string& text);
// A box that scrolls `content` vertically once it is taller than `max`, or
// than the window leaves room for.
[[nodiscard]] QWidget* scroll_box(QWidget* content, int max);
// A checkbox whose label wraps, for the long texts of the rights; its label
// shows exactly as written.
[[nodiscard]] QWidget* wrapped_checkbox(const std::string& label, bool checked, bool enabled,
                                        std::function<void(bool)> toggled);
// A checkbox whose label shows exactly as written.
[[nodiscard]] QCheckBox* checkbox(const std::string& label, bool checked, bool enabled,
                                  std::function<void(bool)> toggled);
// A text button of the dialogs' rows, disabled unless `enabled`.
[[nodiscard]] QPushButton* small_button(const char* label, view_kit::ButtonLook look, std::function<void()> press,
                                        int size = 11, bool enabled = true);
// The thin line between a share dialog's parts: the text colour at 15 %,
// a shade above the theme's divider.
[[nodiscard]] QFrame* rule();
// The label of a checkbox as written: an '&' in it is no mnemonic.
[[nodiscard]] QString checkbox_text(const std::string& label);

}  // namespace korvel::ui::map_editor_window::view
