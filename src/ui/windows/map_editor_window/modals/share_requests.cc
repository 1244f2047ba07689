/*
 * Turns the ticked friends and chosen rights of a share dialog into one request per recipient, and
 * puts outcomes and rights into words for display. The functions other than the flag setter keep
 * no state and work only from their arguments.
 */
#include "ui/windows/map_editor_window/modals/share_requests.h"

#include <fmt/format.h>

namespace korvel::ui::map_editor_window::modals {

void GrantFlags::set(GrantFlag flag, bool value) {
  switch (flag) {
    case GrantFlag::Edit: can_edit = value; break;
    case GrantFlag::Reshare: can_reshare = value; break;
    case GrantFlag::Copy: can_copy = value; break;
    case GrantFlag::Secrets: include_secrets = value; break;
    case GrantFlag::Admin: can_admin = value; break;
  }
}

std::vector<std::pair<std::string, cloud::api::CreateShareRequest>> recipient_requests(
    const std::vector<FriendView>& friends, const std::set<boost::uuids::uuid>& recipients,
    const cloud::api::ShareScope& scope, const GrantFlags& flags, std::optional<std::vector<std::string>> host_hints) {
  std::vector<std::pair<std::string, cloud::api::CreateShareRequest>> out;
  // Walking the friends, not the ticked ids, gives list order and a label for each request. A
  // ticked id that is no longer a friend yields none, so the result may be empty even when
  // recipients is not.
  for (const FriendView& f : friends) {
    if (!recipients.contains(f.user_id)) continue;
    cloud::api::CreateShareRequest r;
    r.grantee_id = f.user_id;
    r.scope = scope;
    r.can_edit = flags.can_edit;
    r.can_reshare = flags.can_reshare;
    r.can_copy = flags.can_copy;
    r.include_secrets = flags.include_secrets;
    r.can_admin = flags.can_admin;
    r.host_hints = host_hints;
    out.emplace_back(friend_label(f), std::move(r));
  }
  return out;
}

std::string outcome_line(const ShareOutcome& o) {
  if (o.result) return fmt::format("Shared with {}.", o.label);
  if (o.result.error().is<cloud::api::CloudError::NotFoundOrNoAccess>()) {
    return fmt::format("Couldn't share with {} — are you still friends?", o.label);
  }
  return fmt::format("Couldn't share with {} — {}", o.label, o.result.error().display());
}

std::string grant_rights_text(const cloud::api::ShareGrant& g) {
  std::string out;
  // Adds the separator only between words: edit and secrets alone give "edit · secrets", with
  // nothing leading or trailing.
  const auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!out.empty()) out += " · ";
    out += word;
  };
  add(g.can_edit, "edit");
  add(g.can_reshare, "re-share");
  add(g.can_copy, "copy");
  add(g.include_secrets, "secrets");
  add(g.can_admin, "admin");
  return out.empty() ? std::string("view") : out;
}

}  // namespace korvel::ui::map_editor_window::modals
