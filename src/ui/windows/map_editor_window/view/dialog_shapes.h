#pragma once

// The keys of the dialog card's regions: what gives each dialog's body (or
// its friend list) its shape, as typed values. Two shapes are equal only
// when every part is, which texts joined into one string cannot promise.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "ui/windows/map_editor_window/model.h"
#include "ui/windows/map_editor_window/modals/copy_dialog.h"
#include "ui/windows/map_editor_window/modals/secrets_review.h"
#include "ui/windows/map_editor_window/modals/share_atlas_dialog.h"
#include "ui/windows/map_editor_window/modals/share_dialog.h"
#include "ui/windows/map_editor_window/modals/transfer_dialog.h"

namespace korvel::ui::map_editor_window::view {

// A loaded friend list as its rows name it: each friend's id and label.
using FriendRows = std::vector<std::pair<boost::uuids::uuid, std::string>>;
// None while the list is not loaded.
[[nodiscard]] FriendRows friend_rows(const modals::FriendsState& friends);

struct TransferShape {
  std::uint64_t generation = 0;
  std::size_t friends = 0;  // which state the list is in
  bool sent = false;
  bool sending = false;
  bool selected = false;
  std::optional<std::string> error;
  std::string subject;
  friend bool operator==(const TransferShape&, const TransferShape&) = default;
};

struct TransferFriendsShape {
  std::string filter;
  std::optional<boost::uuids::uuid> selected;
  FriendRows friends;
  friend bool operator==(const TransferFriendsShape&, const TransferFriendsShape&) = default;
};

// The recipient list of both share dialogs.
struct RecipientsShape {
  std::string filter;
  std::set<boost::uuids::uuid> recipients;
  FriendRows friends;
  friend bool operator==(const RecipientsShape&, const RecipientsShape&) = default;
};

// What both share dialogs' bodies show alike.
struct ShareCommonShape {
  std::uint64_t generation = 0;
  std::size_t friends = 0;  // which state the list is in
  std::size_t grants = 0;   // and the grants
  modals::GrantFlags flags;
  bool sharing = false;
  bool no_recipients = false;
  std::optional<std::string> error;
  bool revoking = false;
  std::optional<std::string> friends_failure;
  std::optional<std::string> grants_failure;
  std::optional<boost::uuids::uuid> confirm_revoke;
  std::vector<modals::HostHintChoice> host_hints;
  std::vector<std::string> outcomes;
  friend bool operator==(const ShareCommonShape&, const ShareCommonShape&) = default;
};

struct ShareAtlasShape {
  ShareCommonShape common;
  // Each grant's id and rights; the grantees as the friend list names them.
  std::vector<std::pair<boost::uuids::uuid, std::string>> grants;
  std::vector<std::optional<std::string>> nicknames;
  friend bool operator==(const ShareAtlasShape&, const ShareAtlasShape&) = default;
};

struct ShareShape {
  ShareCommonShape common;
  bool atlas_scope = false;
  std::size_t preview = 0;  // which state the preview is in
  std::optional<boost::uuids::uuid> viewer;
  std::optional<boost::uuids::uuid> selected_grant;
  // The grant being edited, its flags, saving, its error.
  std::optional<std::tuple<boost::uuids::uuid, modals::GrantFlags, bool, std::optional<std::string>>> edit;
  std::optional<modals::SecretCounts> secret_counts;
  std::optional<modals::PreviewSummary> preview_summary;
  std::string preview_text;  // unavailable or failed
  // Each grant of the tree: id, depth, rights, grantee, attribution.
  std::vector<std::tuple<boost::uuids::uuid, std::int32_t, std::string, std::optional<std::string>, std::string>> tree;
  friend bool operator==(const ShareShape&, const ShareShape&) = default;
};

struct CopyShape {
  std::uint64_t generation = 0;
  std::string area_name;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  bool folder = false;  // the whole folder may be copied
  bool busy = false;
  bool duplicate = false;
  friend bool operator==(const CopyShape&, const CopyShape&) = default;
};

struct SecretsShape {
  std::uint64_t generation = 0;
  std::optional<std::string> error;
  std::optional<std::size_t> entities;  // none while loading
  std::vector<std::pair<std::string, cloud::api::SecretEntity>> rows;
  friend bool operator==(const SecretsShape&, const SecretsShape&) = default;
};

// Everything but the typed name decides a dialog card's shape: per dialog,
// New map (error), Delete map (area, name, rooms), New folder (error,
// local, cloud available), Delete folder (name, maps), Move (area, name,
// folders), Servers (name, each server and whether it is ticked), then the
// bodies above.
using DialogShape =
    std::variant<std::tuple<std::optional<std::string>>, std::tuple<map::AreaId, std::string, std::size_t>,
                 std::tuple<std::optional<std::string>, bool, bool>, std::tuple<std::string, std::int64_t>,
                 std::tuple<map::AreaId, std::string, std::vector<std::pair<map::AtlasId, std::string>>>,
                 std::tuple<std::string, std::vector<std::pair<std::string, bool>>>, TransferShape, ShareAtlasShape,
                 ShareShape, CopyShape, SecretsShape>;

// The friend list of the open dialog: a transfer's, or a share's recipients.
using FriendsShape = std::variant<TransferFriendsShape, RecipientsShape>;

}  // namespace korvel::ui::map_editor_window::view
