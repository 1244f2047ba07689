#pragma once

// The Friends tab drawn from the social panel's state: requests both ways,
// transfers, friends and blocks, each button and input bound to a panel
// message. Built once; a list is rebuilt only when what it shows changed,
// and the two inputs are set in place, so typing keeps focus and cursor.

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <QWidget>

#include "theme/theme.h"
#include "ui/view_kit/region.h"
#include "ui/windows/settings_window/social/social_panel.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace korvel::ui::settings_window::social {

inline constexpr std::string_view kAddFriendInput = "social-add-friend";
inline constexpr std::string_view kBlockInput = "social-block";

class SocialView : public QWidget {
 public:
  using Post = std::function<void(Message)>;

  explicit SocialView(Post post, QWidget* parent = nullptr);

  void sync(const SocialPanel& panel, const theme::Theme& theme);

 private:
  struct FriendsKey {
    std::optional<std::vector<FriendView>> friends;
    std::optional<UserId> pending_unfriend;
    friend bool operator==(const FriendsKey&, const FriendsKey&) = default;
  };
  struct TransfersKey {
    std::optional<std::vector<TransferRow>> received;
    std::optional<std::vector<TransferRow>> offered;
    friend bool operator==(const TransfersKey&, const TransfersKey&) = default;
  };
  // A part of the column rebuilt as a whole, in a holder of its own.
  struct Slot {
    QVBoxLayout* holder = nullptr;
    QWidget* shown = nullptr;
  };

  void sync_look(const theme::Theme& theme);
  Slot slot(QVBoxLayout* column);

  Post post_;
  QLabel* busy_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* notice_ = nullptr;
  QLineEdit* add_friend_ = nullptr;
  QLineEdit* block_ = nullptr;
  QWidget* block_confirmation_ = nullptr;
  std::vector<QWidget*> rules_;
  Slot incoming_, outgoing_, transfers_, friends_, blocks_;
  QWidget* transfers_section_ = nullptr;
  view_kit::Region<std::optional<std::vector<FriendRequestView>>> incoming_region_, outgoing_region_;
  view_kit::Region<TransfersKey> transfers_region_;
  view_kit::Region<FriendsKey> friends_region_;
  view_kit::Region<std::optional<std::vector<BlockView>>> blocks_region_;
  view_kit::Region<std::array<theme::Color, 4>> look_region_;
};

}  // namespace korvel::ui::settings_window::social
