#pragma once

// The connect dialog's view: a sidebar of servers and a details pane that
// shows a server form, a profile form, a deletion confirmation, the selected
// server's profiles or a starting hint. It draws from the dialog's State
// alone and turns every user action into a connect::Message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QWidget>

#include "ui/components/connect/connect.h"
#include "ui/components/connect/view_parts.h"
#include "ui/view_kit/region.h"

class QVBoxLayout;

namespace korvel::ui::connect {

class ConnectView : public QWidget {
 public:
  explicit ConnectView(view_parts::Send send, QWidget* parent = nullptr);

  // Shows `state`. A page is rebuilt only when what it shows changed shape;
  // otherwise its inputs are brought up to date in place, so the one being
  // typed into keeps its focus and cursor.
  void render(const State& state);

  // Focuses the text input with that identifier; false when none is shown.
  bool focus_input(std::string_view id);

 private:
  // What gives the sidebar its shape: its buttons and their states.
  struct SidebarKey {
    bool locked = false;  // a profile form is open
    std::optional<std::string> selected;
    std::vector<std::string> servers;
    std::vector<config::Unloadable> unloadable;

    static SidebarKey of(const State& state);
    friend bool operator==(const SidebarKey&, const SidebarKey&) = default;
  };

  // What decides the details pane's page and its shape, but not the values
  // typed into it. Only what the page on show depends on is set.
  struct DetailsKey {
    std::optional<CrudAction> server_action;
    std::optional<CrudAction> profile_action;
    std::optional<std::string> server;  // the selected one, under a profile form and on its own page
    bool no_servers = false;            // the start rather than "select a server"
    // The selected server's page.
    std::optional<std::pair<std::string, std::uint16_t>> address;  // none: the server is not listed
    bool loading = false;
    std::optional<std::vector<std::pair<std::string, std::string>>> profiles;  // names and captions, when loaded
    std::vector<config::Unloadable> unloadable_profiles;
    std::optional<PasswordNotice> password_notice;

    static DetailsKey of(const State& state);
    friend bool operator==(const DetailsKey&, const DetailsKey&) = default;
  };

  void sync(const State& state);

  view_parts::Send send_;
  view_parts::Live live_;
  QVBoxLayout* sidebar_holder_ = nullptr;
  QVBoxLayout* details_holder_ = nullptr;
  QWidget* sidebar_ = nullptr;
  QWidget* details_ = nullptr;
  view_kit::Region<SidebarKey> sidebar_region_;
  view_kit::Region<DetailsKey> details_region_;
};

}  // namespace korvel::ui::connect
