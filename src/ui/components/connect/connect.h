#pragma once

// The connect dialog: the user picks a game server and one of its character
// profiles and connects or opens it offline; the same dialog creates, edits
// and deletes servers and profiles. This header is the dialog's logic as
// plain data and one update function, free of Qt, so it runs without a
// display; connect_view.h draws it.
//
// File changes and every call of the credential store (whose unlock prompt
// may wait on the user) run as tasks whose results come back as messages.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/config/home.h"
#include "core/config/profile.h"
#include "core/config/server.h"
#include "ui/window_kit/task.h"
#include "ui/window_kit/update.h"

namespace korvel::ui::connect {

using config::Profile;
using config::Server;

// Log targets of the dialog and of its two form submissions.
inline constexpr std::string_view kLogTarget = "korvel_ui::components::modal::connect";
inline constexpr std::string_view kServerLogTarget = "korvel_ui::components::modal::connect::server";
inline constexpr std::string_view kProfileLogTarget = "korvel_ui::components::modal::connect::profile";

// Identifiers of the dialog's text inputs, for focus requests and tests.
inline constexpr std::string_view kServerNameInput = "connect-server-name";
inline constexpr std::string_view kServerHostInput = "connect-server-host";
inline constexpr std::string_view kServerPortInput = "connect-server-port";
inline constexpr std::string_view kProfileNameInput = "connect-profile-name";
inline constexpr std::string_view kProfileDescriptionInput = "connect-profile-description";
inline constexpr std::string_view kOnConnectInput = "connect-profile-send-on-connect";
inline constexpr std::string_view kPasswordInput = "connect-profile-password";

// What a server or profile form is doing. `name` is empty for Create; for
// Edit it is the name as it was when editing began (names never change).
struct CrudAction {
  enum class Kind : std::uint8_t { Create, Edit, ConfirmDelete };
  Kind kind = Kind::Create;
  std::string name;

  static CrudAction create() { return {Kind::Create, {}}; }
  static CrudAction edit(std::string name) { return {Kind::Edit, std::move(name)}; }
  static CrudAction confirm_delete(std::string name) { return {Kind::ConfirmDelete, std::move(name)}; }
  friend bool operator==(const CrudAction&, const CrudAction&) = default;
};
using ServerCrudAction = CrudAction;
using ProfileCrudAction = CrudAction;

// Something about the password just saved that the user must know.
struct PasswordNotice {
  std::string text;
  bool failed = false;  // the password was not stored at all
  friend bool operator==(const PasswordNotice&, const PasswordNotice&) = default;
};

struct State {
  explicit State(config::Home home) : home(std::move(home)) {}

  config::Home home;  // where the servers and profiles are kept

  std::vector<Server> servers;  // the sidebar's order
  // Profile lists loaded so far, each sorted by name.
  std::unordered_map<std::string, std::vector<Profile>> profiles_by_server;
  // Those whose file does not load, shown with the reason.
  std::vector<config::Unloadable> unloadable_servers;
  std::unordered_map<std::string, std::vector<config::Unloadable>> unloadable_profiles;
  std::optional<std::string> selected_server;
  std::optional<std::string> loading_profiles_for;  // the load the view waits for

  std::optional<ServerCrudAction> server_action;  // none: no server form
  std::string server_name;
  std::string server_host;
  std::string server_port;  // as typed
  std::optional<std::string> server_error;

  std::optional<ProfileCrudAction> profile_action;  // none: no profile form
  std::string profile_name;
  std::string profile_description;
  std::string on_connect;  // the on-connect editor's text
  std::optional<std::string> profile_error;

  // The typed password lives only here until its profile is saved.
  std::string password;
  bool password_saved = false;          // one is stored for the profile being edited
  bool password_input_visible = false;  // the input rather than the "Password saved" line
  std::optional<PasswordNotice> password_notice;

  // The first state: every server, `preferred` selected when it is listed
  // (the one used last), else the first, with its profiles read at once.
  // Failures are logged and leave the lists empty.
  static State opening(config::Home home, const std::optional<std::string>& preferred = std::nullopt);
};

enum class ServerField : std::uint8_t { Name = 0, Host = 1, Port = 2 };
enum class ProfileField : std::uint8_t { Name = 0, Description = 1 };

// The dialog's messages, one per control or task result.
struct ProfilesLoaded {
  ProfilesLoaded() = default;
  ProfilesLoaded(std::string server, std::expected<std::vector<Profile>, std::string> result,
                 std::vector<config::Unloadable> unloadable = {})
      : server(std::move(server)), result(std::move(result)), unloadable(std::move(unloadable)) {}

  std::string server;
  std::expected<std::vector<Profile>, std::string> result;
  std::vector<config::Unloadable> unloadable;  // listed with why
};
struct SelectServer {
  std::string name;
};
struct Close {};
struct Connect {
  std::string server;
  std::string profile;
};
struct OpenOffline {
  std::string server;
  std::string profile;
};
struct NewServer {};
struct EditServer {
  std::string name;
};
struct DeleteServer {
  std::string name;
};
struct ConfirmDeleteServer {
  std::string name;
};
struct ServerFieldChanged {
  ServerField field;
  std::string text;
};
struct SubmitServerForm {};
struct CancelServerForm {};
struct ServerCreated {
  std::expected<Server, std::string> result;
};
struct ServerUpdated {
  std::expected<Server, std::string> result;
};
struct ServerDeleted {
  std::expected<std::string, std::string> result;  // the server's name
};
struct NewProfile {};
struct EditProfile {
  std::string name;
};
struct DeleteProfile {
  std::string name;
};
struct ConfirmDeleteProfile {
  std::string name;
};
struct ProfileFieldChanged {
  ProfileField field;
  std::string text;
};
// The on-connect editor's whole text after an edit: the editor widget
// applies the edit itself.
struct OnConnectEdited {
  std::string text;
};
struct SubmitProfileForm {};
struct CancelProfileForm {};
struct PasswordChanged {
  std::string text;
};
struct ChangePassword {};
struct ClearPassword {};
struct ProfileCreated {
  std::expected<Profile, std::string> result;
};
struct ProfileUpdated {
  std::expected<Profile, std::string> result;
};
struct ProfileDeleted {
  std::expected<std::pair<std::string, std::string>, std::string> result;  // (server, profile)
};
// Whether the profile being edited has a stored password.
struct PasswordChecked {
  std::string server;
  std::string profile;
  bool saved = false;
};
// A saved profile's password was stored, kept or cleared.
struct PasswordPersisted {
  std::optional<PasswordNotice> notice;
};
struct PasswordCleared {
  std::optional<std::string> error;
};

using Message =
    std::variant<ProfilesLoaded, SelectServer, Close, Connect, OpenOffline, NewServer, EditServer, DeleteServer,
                 ConfirmDeleteServer, ServerFieldChanged, SubmitServerForm, CancelServerForm, ServerCreated,
                 ServerUpdated, ServerDeleted, NewProfile, EditProfile, DeleteProfile, ConfirmDeleteProfile,
                 ProfileFieldChanged, OnConnectEdited, SubmitProfileForm, CancelProfileForm, PasswordChanged,
                 ChangePassword, ClearPassword, ProfileCreated, ProfileUpdated, ProfileDeleted, PasswordChecked,
                 PasswordPersisted, PasswordCleared>;

// What the dialog asks of the window that holds it.
namespace event {
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
struct Connect {
  std::string server;
  std::string profile;
  friend bool operator==(const Connect&, const Connect&) = default;
};
struct OpenOffline {
  std::string server;
  std::string profile;
  friend bool operator==(const OpenOffline&, const OpenOffline&) = default;
};
}  // namespace event
using Event = std::variant<event::Closed, event::Connect, event::OpenOffline>;

// The dialog's file and credential-store operations, each run by a task on
// the blocking pool; the message `perform` returns carries the result back.
namespace task {
struct LoadProfiles {
  std::string server;
};
struct CreateServer {
  std::string name;
  config::ServerConfig config;
};
struct UpdateServer {
  std::string name;
  config::ServerConfig config;
};
struct DeleteServer {
  std::string name;
};
struct CreateProfile {
  std::string server;
  std::string name;
  config::ProfileConfig config;
};
struct UpdateProfile {
  std::string server;
  std::string name;
  config::ProfileConfig config;
};
struct DeleteProfile {
  std::string server;
  std::string name;
};
struct CheckPassword {
  std::string server;
  std::string profile;
};
// The typed password, wiped when the last copy of its task goes.
using SecretText = std::shared_ptr<const std::string>;
[[nodiscard]] SecretText secret_text(std::string& text);  // takes and wipes `text`
struct PersistPassword {
  std::string server;
  std::string profile;
  std::string on_connect;
  SecretText password;
};
struct ClearPassword {
  std::string server;
  std::string profile;
};
}  // namespace task

using Operation = std::variant<task::LoadProfiles, task::CreateServer, task::UpdateServer, task::DeleteServer,
                               task::CreateProfile, task::UpdateProfile, task::DeleteProfile, task::CheckPassword,
                               task::PersistPassword, task::ClearPassword>;

// Runs one operation, blocking, and returns the message with its result.
[[nodiscard]] Message perform(const config::Home& home, const Operation& operation);

using Task = window_kit::Task<Message>;
using Update = window_kit::Update<Message, Event>;

// The operation as a task of the blocking pool.
[[nodiscard]] Task spawn(const config::Home& home, Operation operation);
// Puts the keyboard focus on one of the inputs above, in the window that
// shows the dialog.
[[nodiscard]] Task focus(std::string_view input);

// Applies one message.
[[nodiscard]] Update update(State& state, Message message);

// Sorts servers or profiles by name, byte for byte, keeping equal names in
// their order.
void sort_by_name(std::vector<Server>& servers);
void sort_by_name(std::vector<Profile>& profiles);

}  // namespace korvel::ui::connect
