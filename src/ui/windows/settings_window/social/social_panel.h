#pragma once

// The state behind the settings window's Friends tab: the user's friends,
// friend requests both ways, ownership transfers of maps offered to and by
// the user, and blocked users, with the actions on each. Plain data and an
// update that returns its requests as a task; the window that embeds the
// panel wraps its messages and maps the task back.
//
// Every result carries the stamp of the request that made it: the panel,
// the credential's generation when it was sent and, for a list, the number
// of its load. A result of another panel, of an earlier sign-in or of a
// load that a newer one replaced is dropped unread, so a slow answer never
// shows one account's people to another, nor an old list over a new one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/uuid/uuid.hpp>

#include "cloud/api/cloud_error.h"
#include "cloud/api/social_records.h"
#include "ui/window_kit/cloud_handles.h"
#include "ui/window_kit/task.h"

namespace korvel::ui::settings_window::social {

using cloud::api::BlockView;
using cloud::api::CloudError;
using cloud::api::CloudResult;
using cloud::api::CloudStatus;
using cloud::api::FriendRequests;
using cloud::api::FriendRequestView;
using cloud::api::FriendView;
using cloud::api::UserRef;
using UserId = boost::uuids::uuid;

// One ownership transfer as the panel lists it. The status is the service's
// text; only a pending transfer can still be accepted, declined or
// withdrawn.
struct TransferRow {
  boost::uuids::uuid id{};
  std::string subject_kind;
  std::optional<std::string> subject_name;
  std::optional<std::string> from_nickname;
  std::optional<std::string> to_nickname;
  std::string status;

  [[nodiscard]] bool pending() const;
  friend bool operator==(const TransferRow&, const TransferRow&) = default;
};

struct TransferLists {
  std::vector<TransferRow> received;
  std::vector<TransferRow> offered;
  friend bool operator==(const TransferLists&, const TransferLists&) = default;
};

// The transfer requests, given by whoever builds the panel (transfer_routes.h).
struct TransferRoutes;

// Which request a result answers.
struct Stamp {
  std::uint64_t panel = 0;
  std::uint64_t auth = 0;  // the credential's generation
  std::uint64_t load = 0;  // the list load's number; 0 for an action
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

namespace message {
struct Refresh {};
struct FriendsLoaded {
  CloudResult<std::vector<FriendView>> result;
  Stamp stamp;
};
struct RequestsLoaded {
  CloudResult<FriendRequests> result;
  Stamp stamp;
};
struct BlocksLoaded {
  CloudResult<std::vector<BlockView>> result;
  Stamp stamp;
};
struct NicknameInputChanged {
  std::string text;
};
struct SendRequest {};
struct SendLookupFinished {
  CloudResult<UserRef> result;
  Stamp stamp;
};
struct RequestSent {
  CloudStatus result;
  Stamp stamp;
};
struct AcceptRequest {
  UserId user;
};
struct AcceptFinished {
  CloudStatus result;
  Stamp stamp;
};
// Declines an incoming request or withdraws an outgoing one.
struct DeleteRequest {
  UserId user;
};
struct DeleteRequestFinished {
  CloudStatus result;
  Stamp stamp;
};
struct TransfersLoaded {
  CloudResult<TransferLists> result;
  Stamp stamp;
};
struct AcceptTransfer {
  boost::uuids::uuid id{};
};
struct DeclineTransfer {
  boost::uuids::uuid id{};
};
struct CancelTransfer {
  boost::uuids::uuid id{};
};
struct TransferActionFinished {
  CloudStatus result;
  Stamp stamp;
};
struct AskUnfriend {
  UserId user;
};
struct ConfirmUnfriend {
  UserId user;
};
struct KeepFriend {};
struct UnfriendFinished {
  CloudStatus result;
  Stamp stamp;
};
struct BlockInputChanged {
  std::string text;
};
struct AskBlock {};
struct ConfirmBlock {};
struct CancelBlock {};
struct BlockLookupFinished {
  CloudResult<UserRef> result;
  Stamp stamp;
};
struct BlockFinished {
  CloudStatus result;
  Stamp stamp;
};
struct Unblock {
  UserId user;
};
struct UnblockFinished {
  CloudStatus result;
  Stamp stamp;
};
}  // namespace message

using Message =
    std::variant<message::Refresh, message::FriendsLoaded, message::RequestsLoaded, message::BlocksLoaded,
                 message::NicknameInputChanged, message::SendRequest, message::SendLookupFinished, message::RequestSent,
                 message::AcceptRequest, message::AcceptFinished, message::DeleteRequest,
                 message::DeleteRequestFinished, message::TransfersLoaded, message::AcceptTransfer,
                 message::DeclineTransfer, message::CancelTransfer, message::TransferActionFinished,
                 message::AskUnfriend, message::ConfirmUnfriend, message::KeepFriend, message::UnfriendFinished,
                 message::BlockInputChanged, message::AskBlock, message::ConfirmBlock, message::CancelBlock,
                 message::BlockLookupFinished, message::BlockFinished, message::Unblock, message::UnblockFinished>;
using Task = window_kit::Task<Message>;

inline constexpr std::string_view kEnterANickname = "Enter a nickname.";
inline constexpr std::string_view kNoSuchNickname = "No user with that nickname.";
// What a change met that the other side (or another device) had made first.
inline constexpr std::string_view kRequestGone = "That friend request was already gone.";
inline constexpr std::string_view kTransferGone = "That transfer was already answered or withdrawn.";
inline constexpr std::string_view kFriendGone = "You were no longer friends.";
inline constexpr std::string_view kBlockGone = "That user was no longer blocked.";
inline constexpr std::string_view kRequestSent = "Request sent.";
inline constexpr std::string_view kSendingRequest = "Sending request\u2026";
inline constexpr std::string_view kBlocking = "Blocking\u2026";

struct SocialPanel {
  // `handles.client` makes every request. Without transfer routes the
  // panel neither loads nor answers transfers.
  explicit SocialPanel(window_kit::CloudHandles handles, std::shared_ptr<const TransferRoutes> transfers = nullptr);

  window_kit::CloudHandles handles;
  std::shared_ptr<const TransferRoutes> transfer_routes;
  std::string add_friend_input;
  std::string block_input;
  // None: not loaded yet. A failed load keeps the last list.
  std::optional<std::vector<FriendView>> friends;
  std::optional<std::vector<FriendRequestView>> incoming;
  std::optional<std::vector<FriendRequestView>> outgoing;
  std::optional<std::vector<BlockView>> blocks;
  std::optional<std::vector<TransferRow>> received_transfers;
  std::optional<std::vector<TransferRow>> offered_transfers;
  std::optional<std::string> error;
  std::optional<std::string> notice;
  // The user pressed Refresh while the error line showed: the first list
  // that then loads takes the line away, unless a failure came first.
  bool refresh_clears_error = false;
  // Set while a send or a block runs; a second one is ignored meanwhile.
  std::optional<std::string_view> busy;
  std::optional<UserId> pending_unfriend;
  bool confirm_block = false;
  // The service said the email is not verified; the window shows its
  // verification prompt instead of the panel until the next refresh.
  bool needs_verification = false;

  // Which results are still wanted (see the file's comment).
  struct Loads {
    std::uint64_t friends = 0, requests = 0, blocks = 0, transfers = 0;
    std::uint64_t last = 0;
  };
  std::uint64_t id = 0;         // distinct for every panel of the run
  std::uint64_t auth_seen = 0;  // the credential generation the lists belong to
  Loads loads;
};

// Applies one message; the requests it starts come back as messages.
[[nodiscard]] Task update(SocialPanel& panel, Message message);
// Drops the confirmations and the verification mark and reloads every
// list at once; the lists stay as they are until their answers come.
[[nodiscard]] Task refresh(SocialPanel& panel);
[[nodiscard]] Task refresh_requests(SocialPanel& panel);
void clear_feedback(SocialPanel& panel);
void absorb_error(SocialPanel& panel, const CloudError& error);

}  // namespace korvel::ui::settings_window::social
