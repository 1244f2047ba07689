/*
 * Runs the connect dialog: State::opening() builds the first state with blocking reads, and from
 * then on update() takes one message at a time and passes it to the handle() overload for its
 * type. The handlers here cover the sidebar and the ways out; those for the forms come in through
 * the using declarations. A handler changes State and returns an Update, which may carry a task,
 * whose result returns as another message, or an event for the window.
 */
#include "ui/components/connect/connect.h"

#include <algorithm>
#include <concepts>
#include <type_traits>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/every_alternative.h"
#include "base/log.h"
#include "ui/components/connect/password.h"
#include "ui/components/connect/profile/profile_form.h"
#include "ui/components/connect/server/server_form.h"

namespace korvel::ui::connect {

// The forms' handlers join the dialog's own below in one overload set.
using profile::handle;
using server::handle;

namespace {

std::shared_ptr<spdlog::logger> connect_log() { return logger(kLogTarget); }

// Results of other tasks, arriving while the user reads the password notice,
// leave it standing. A saved profile replaces it with its own; anything the
// user does dismisses it.
bool keeps_password_notice(const Message& m) {
  return std::holds_alternative<ProfilesLoaded>(m) || std::holds_alternative<ServerCreated>(m) ||
         std::holds_alternative<ServerUpdated>(m) || std::holds_alternative<ServerDeleted>(m) ||
         std::holds_alternative<ProfileDeleted>(m) || std::holds_alternative<PasswordChecked>(m) ||
         std::holds_alternative<PasswordCleared>(m);
}

// The sidebar's lists and the dialog's way out.

Update handle(State& s, ProfilesLoaded& m) {
  // Only the load being waited for ends the wait. If server B is selected while A still loads, A's
  // late result is stored but the view goes on waiting for B.
  if (s.loading_profiles_for == m.server) s.loading_profiles_for.reset();
  if (!m.result) {
    std::string text = fmt::format("Error loading profiles for '{}': {}", m.server, m.result.error());
    connect_log()->warn("{}", text);
    s.profile_error = std::move(text);
    return {};
  }
  sort_by_name(*m.result);
  // Only a successful load makes an entry. After a failure, selecting another server and then this
  // one again starts a new load.
  s.profiles_by_server.insert_or_assign(m.server, std::move(*m.result));
  s.unloadable_profiles.insert_or_assign(m.server, std::move(m.unloadable));
  return {};
}

Update handle(State& s, SelectServer& m) {
  if (s.selected_server == m.name) return {};
  s.selected_server = m.name;
  if (s.profiles_by_server.contains(m.name)) return {};
  s.loading_profiles_for = m.name;
  // The name is moved last, after the selection and the awaited load have taken their copies.
  return spawn(s.home, task::LoadProfiles{std::move(m.name)});
}

Update handle(State&, Close&) { return Update::with_event(event::Closed{}); }

Update handle(State& s, Connect& m) {
  server::clear_server_form(s);
  return Update::with_event(event::Connect{std::move(m.server), std::move(m.profile)});
}

Update handle(State& s, OpenOffline& m) {
  server::clear_server_form(s);
  return Update::with_event(event::OpenOffline{std::move(m.server), std::move(m.profile)});
}

}  // namespace

namespace {

// Without regard to ASCII case; names that differ only in case keep a fixed
// order between them, so the list reads the same at every opening.
bool folded_less(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return ascii_lower(x) < ascii_lower(y); });
}

// Case decides only between names that are otherwise equal: "bob", "alice", "Bob" sort as "alice",
// "Bob", "bob", since 'B' is the smaller byte.
bool name_before(std::string_view a, std::string_view b) {
  if (folded_less(a, b)) return true;
  if (folded_less(b, a)) return false;
  return a < b;
}

}  // namespace

void sort_by_name(std::vector<Server>& servers) {
  std::ranges::sort(servers, name_before, &Server::name);
}
void sort_by_name(std::vector<Profile>& profiles) {
  std::ranges::sort(profiles, name_before, &Profile::name);
}

State State::opening(config::Home home, const std::optional<std::string>& preferred) {
  State s(std::move(home));
  auto servers = config::list_servers(s.home, &s.unloadable_servers);
  if (!servers) {
    connect_log()->warn("Failed to load servers for the connect modal: {}", servers.error().message());
    return s;
  }
  s.servers = std::move(*servers);
  if (s.servers.empty()) return s;
  sort_by_name(s.servers);
  const auto used_last = std::ranges::find(s.servers, preferred.value_or(std::string()), &Server::name);
  // preferred is tested as well, because the search above runs even when no name was given.
  // front() is valid here, as an empty list has already returned.
  const std::string first = preferred && used_last != s.servers.end() ? used_last->name : s.servers.front().name;
  s.selected_server = first;
  std::vector<Profile> profiles;
  if (auto listed = config::list_profiles(s.home, first, &s.unloadable_profiles[first])) {
    profiles = std::move(*listed);
  } else {
    connect_log()->warn("Failed to load profiles for '{}': {}", first, listed.error().message());
  }
  sort_by_name(profiles);
  // Stored even when the read failed, as an empty list, so SelectServer finds an entry for this
  // server and starts no load.
  s.profiles_by_server.insert_or_assign(first, std::move(profiles));
  return s;
}

// Every message has its handler, here or in the forms' files.
template <class M>
struct HasHandler : std::bool_constant<requires(State& s, M& m) {
  { handle(s, m) } -> std::same_as<Update>;
}> {};
// A message type added without a handler that returns Update stops the build here with a plain
// text, before std::visit below is compiled.
static_assert(kEveryAlternative<HasHandler, Message>, "a connect::Message alternative has no handler");

Update update(State& s, Message message) {
  const bool keeps_server_error =
      std::holds_alternative<SubmitServerForm>(message) || std::holds_alternative<ServerCreated>(message) ||
      std::holds_alternative<ServerUpdated>(message) || std::holds_alternative<ServerDeleted>(message);
  // Old errors and notices go before the handler runs, so one that it sets now survives this call.
  if (!keeps_server_error) s.server_error.reset();
  if (!keeps_password_notice(message)) s.password_notice.reset();
  // Handlers get the message by mutable reference and may move its strings out, so the type checks
  // come first and nothing reads the message afterwards.
  return std::visit([&s](auto& m) { return handle(s, m); }, message);
}

}  // namespace korvel::ui::connect
