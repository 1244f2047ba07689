/*
 * Lets a test run update code and compare the result as plain data. A state is built on a scratch
 * home and a loopback service address, and the task that comes back is turned into one string per
 * effect, in order. The position of a string is also the index of its effect, so a test can
 * compare the strings first and then pick out one effect to read its message or to answer its
 * window command by hand.
 */
#pragma once

// Fixtures for tests of the application's updates and its windows' tasks: a
// state without a boot, a mapper that records what it is told, and readable
// forms of tasks. Header-only: it needs the user interface, which the test
// support library does not link.

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/temp_home.h"
#include "ui/app/korvel.h"
#include "ui/app/message.h"

namespace korvel::ui::app::test {

using window_kit::Task;
using window_kit::WindowCommand;
using window_kit::WindowReply;
using window_kit::MapperLink;
namespace window_command = window_kit::window_command;

// A home for tests whose state never touches its files.
inline const config::Home& scratch_home() {
  // The folder must be declared first: the home is resolved from its path, and statics are
  // destroyed in reverse order, so the folder outlives the home. Both are created once, and tests
  // in one process that use the default share them.
  static korvel::test::TempDir dir;
  static const config::Home home = config::Home::resolve(dir.path());
  return home;
}

inline Korvel make_state(bool signed_in = false, bool auto_check = true,
                         const config::Home& home = scratch_home()) {
  CloudAccount::Init init{home};
  // A loopback address keeps a request that does get started on this machine.
  init.api_base_url = "http://127.0.0.1:1";
  // Without this the token stays unset, which is what makes the state signed out.
  if (signed_in) init.token = "tok";
  init.auto_check_for_updates = auto_check;
  return Korvel(home, CloudAccount(std::move(init)));
}

// Each setter overwrites what the one before it stored, so a test sees the last values only. The
// counters tell how often exclusions were set and pokes arrived; disabled areas have no counter,
// so setting the same areas twice leaves no trace.
class RecordingMapper : public MapperLink {
 public:
  void set_disabled_areas(const config::AreaIdSet& areas) override { disabled = areas; }
  void set_scope_exclusions(const config::AtlasIdSet& atlases, const config::AreaIdSet& areas) override {
    excluded_atlases = atlases;
    excluded_areas = areas;
    ++exclusion_calls;
  }
  void poke() override { ++pokes; }

  config::AreaIdSet disabled;
  config::AtlasIdSet excluded_atlases;
  config::AreaIdSet excluded_areas;
  int exclusion_calls = 0;
  int pokes = 0;
};

// Looked up by the variant's index, so the names must stand in the same order as the alternatives
// of Message: index 0 is WindowClosed, index 24 SettingsWriteDue. The compiler does not check
// this, and an alternative inserted in the middle needs its name at the same place or the later
// ones are reported wrongly.
inline constexpr const char* kMessageNames[] = {
    "WindowClosed",     "Account",        "RefreshSession", "CheckForUpdates",   "Main",
    "SessionEvent",     "Session",        "MainWindowOpened", "HookWindowForShutdown", "OpenMainWindow",
    "Automations",      "AutomationsOpened", "OpenAutomations", "MapEditor",     "MapEditorOpened",
    "OpenMapEditor",    "Settings",       "SettingsOpened", "OpenSettings",      "BroadcastLocation",
    "ReconcileAreaPrefs", "AreaPrefsFetched", "AreaPrefPushed", "WindowTracking", "SettingsWriteDue"};

inline std::string name_of(const Message& m) { return kMessageNames[m.index()]; }

// A command type that no branch tests for comes out as "exit", so a new type needs its own branch
// before the last line.
inline std::string describe(const WindowCommand& command) {
  using namespace window_command;
  if (const auto* c = std::get_if<Open>(&command)) {
    std::string at;
    // The position is optional and adds text only when set, for example "open 800x600 min 400x300
    // decorated at 10,20".
    if (c->settings.position) at = fmt::format(" at {},{}", c->settings.position->x, c->settings.position->y);
    return fmt::format("open {}x{} min {}x{} {}{}", c->settings.size.width, c->settings.size.height,
                       c->settings.min_size.width, c->settings.min_size.height,
                       c->settings.decorations ? "decorated" : "frameless", at);
  }
  if (const auto* c = std::get_if<Focus>(&command)) return fmt::format("focus {}", c->id);
  if (const auto* c = std::get_if<QueryGeometry>(&command)) return fmt::format("query-geometry {}", c->id);
  if (const auto* c = std::get_if<QueryRawId>(&command)) return fmt::format("query-raw-id {}", c->id);
  if (const auto* c = std::get_if<Drag>(&command)) return fmt::format("drag {}", c->id);
  if (const auto* c = std::get_if<Minimize>(&command)) return fmt::format("minimize {}", c->id);
  if (const auto* c = std::get_if<ToggleMaximize>(&command)) return fmt::format("toggle-maximize {}", c->id);
  if (const auto* c = std::get_if<StartResize>(&command)) {
    // The edge is printed as its enumerator's number, so expected texts depend on the order of
    // that enum.
    return fmt::format("resize {} edge {}", c->id, static_cast<int>(c->edge));
  }
  if (const auto* c = std::get_if<Close>(&command)) return fmt::format("close {}", c->id);
  if (const auto* c = std::get_if<QueryMaximized>(&command)) return fmt::format("query-maximized {}", c->id);
  if (const auto* c = std::get_if<FocusInput>(&command)) return fmt::format("focus-input {} {}", c->id, c->input);
  if (const auto* c = std::get_if<FocusNext>(&command)) return fmt::format("focus-next {}", c->id);
  if (const auto* c = std::get_if<FocusPrevious>(&command)) return fmt::format("focus-previous {}", c->id);
  return "exit";
}

// One line per effect: "emit OpenSettings", "spawn", "await 2", "open 1024x768 ...".
template <class M>
std::vector<std::string> describe(const Task<M>& task) {
  std::vector<std::string> out;
  for (const auto& effect : task.effects()) {
    if (const auto* e = std::get_if<typename Task<M>::Deliver>(&effect)) {
      // Decided at compile time because name_of takes only a Message. For a task of another
      // message type that call would not compile, so its effects read just "emit".
      if constexpr (std::is_same_v<M, Message>) {
        out.push_back("emit " + name_of(e->message));
      } else {
        out.push_back("emit");
      }
    } else if (std::holds_alternative<typename Task<M>::Spawn>(effect)) {
      out.push_back("spawn");
    } else if (const auto* w = std::get_if<typename Task<M>::Await>(&effect)) {
      out.push_back(fmt::format("await {}", w->owner));
    } else if (const auto* a = std::get_if<typename Task<M>::After>(&effect)) {
      if constexpr (std::is_same_v<M, Message>) {
        out.push_back(fmt::format("after {}ms emit {}", a->delay.count(), name_of(a->message)));
      } else {
        out.push_back(fmt::format("after {}ms emit", a->delay.count()));
      }
    } else {
      // Whatever is left must be a window command: std::get throws std::bad_variant_access for a
      // further kind of effect instead of describing it wrongly.
      out.push_back(describe(std::get<typename Task<M>::Window>(effect).command));
    }
  }
  return out;
}

// The message a window command's reply turns into.
template <class M>
M reply_of(const Task<M>& task, std::size_t index, const WindowReply& reply) {
  // Nothing is executed; the test supplies the reply and gets the message made from it. The index
  // counts effects of all kinds, not just window commands. One past the end throws, and so does
  // one that names another kind of effect.
  return std::get<typename Task<M>::Window>(task.effects().at(index)).reply(reply);
}

// The reference points into the task, so the task has to be kept in a variable for as long as the
// message is read.
template <class M>
const M& emitted(const Task<M>& task, std::size_t index) {
  return std::get<typename Task<M>::Deliver>(task.effects().at(index)).message;
}

}  // namespace korvel::ui::app::test
