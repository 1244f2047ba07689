#pragma once

// The transfer dialog: the offer of one map or folder to a friend, who
// becomes its owner once they accept. Plain data; the window's update
// applies its messages (transfer_update.h).

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "base/out_of_line_variant.h"
#include "cloud/api/cloud_error.h"
#include "cloud/api/transfer_records.h"
#include "cloud/map/map_ids.h"
#include "ui/windows/map_editor_window/modals/friends.h"

namespace korvel::ui::map_editor_window::modals {

struct TransferSubject {
  enum class Kind : std::uint8_t { Area, Atlas };
  Kind kind = Kind::Area;
  boost::uuids::uuid id{};
  std::string name;
  friend bool operator==(const TransferSubject&, const TransferSubject&) = default;
};

struct TransferDialog {
  // Results carry the generation of the dialog that asked; a result for a
  // closed or newer dialog is not this one's.
  std::uint64_t generation = 0;
  FriendsState friends = FriendsLoading{};
  std::string filter;
  std::optional<std::string> error;
  TransferSubject subject;
  std::optional<boost::uuids::uuid> selected;
  bool sending = false;
  bool sent = false;
};

namespace transfer {
struct FriendsLoaded {
  std::uint64_t generation = 0;
  cloud::api::CloudResult<std::vector<FriendView>> result;
};
struct FilterChanged {
  std::string text;
};
struct FriendSelected {
  boost::uuids::uuid user{};
};
struct Send {};
struct OfferSent {
  std::uint64_t generation = 0;
  TransferSubject subject;  // told as a notice when its dialog is gone
  cloud::api::CloudResult<cloud::api::TransferView> result;
};
struct AutoClose {
  std::uint64_t generation = 0;
};
}  // namespace transfer

// Copied, moved and destroyed by functions compiled once (transfer_dialog_message.cc), not in
// every file that passes the window's messages on.
struct TransferMessage : std::variant<
    transfer::FriendsLoaded, transfer::FilterChanged, transfer::FriendSelected, transfer::Send,
    transfer::OfferSent, transfer::AutoClose> {
  KORVEL_VARIANT_MEMBERS_OUT_OF_LINE(TransferMessage);
};

inline constexpr const char* kTransferRefused = "You can only transfer something you own, to a current friend.";

}  // namespace korvel::ui::map_editor_window::modals
