#pragma once

// What a session runtime tells the user interface. All events of one session
// travel, tagged with its id, in one bounded queue and arrive in order.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "cloud/map/map_ids.h"
#include "core/lines/line_operation.h"
#include "core/session/action_sender.h"
#include "core/session/runtime_action.h"
#include "core/session/buffer_update.h"
#include "base/sync/channel.h"
#include "core/session/session_id.h"

namespace korvel::config {
struct HotkeyDefinition;
}

namespace korvel::session {

using UpdateBatch = std::shared_ptr<const std::vector<BufferUpdate>>;

struct SessionEvent {
  struct RuntimeReady {
    session::ActionSender actions;
  };
  struct Connected {
    // The connection's "server echoes" flag (set while the server reads a
    // password), for the command line to read as it changes.
    std::shared_ptr<const std::atomic<bool>> server_echoes;
  };
  struct Disconnected {};
  struct BufferUpdates {
    UpdateBatch updates;
    // The connection's reads whose lines end in this batch: let go with the
    // event once the interface has applied it, so a server is held back
    // while an interface falls behind, not only the runtime. Keep the
    // updates, never the event, any longer: a kept event stops the reading.
    std::shared_ptr<session::ReadTicket> reads = nullptr;
  };
  struct ClearHotkeys {};
  struct RegisterHotkey {
    std::uint64_t hotkey = 0;
    std::shared_ptr<const config::HotkeyDefinition> definition;
  };
  struct UnregisterHotkey {
    std::uint64_t hotkey = 0;
  };
  struct LineOperation {
    std::shared_ptr<const lines::LineOperation> operation;
    std::uint64_t line_number = 0;
  };
  struct MapLocation {
    std::optional<map::RoomNumber> room;
    map::AreaId area;
  };
  struct MapNotice1 {
    session::MapNotice1Record notice;
  };
  struct MapNotice2 {
    session::MapNotice2Record notice;
  };
  struct MapNotice3 {
    session::MapNotice3Record notice;
  };
  struct PaneOpened {
    session::PaneOpenedRecord notice;
  };
  struct PaneClosed {
    session::PaneKey pane = session::kMainPaneKey;
  };
  struct PaneNotice {
    session::PaneNoticeRecord notice;
  };
  struct StoreBindingsWake {};
  // The session's script is stuck in work the engine could not stop (sent
  // from the watchdog's thread): the session takes no more commands, and
  // the interface stops waiting on it.
  struct Unresponsive {
    std::string notice;
  };

  // In their numbered order (0-16).
  using Variant = std::variant<RuntimeReady, Connected, Disconnected, BufferUpdates, ClearHotkeys, RegisterHotkey,
                               UnregisterHotkey, LineOperation, MapLocation, MapNotice1, MapNotice2, MapNotice3,
                               PaneOpened, PaneClosed, PaneNotice, StoreBindingsWake, Unresponsive>;
  Variant value;

  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, SessionEvent>)
  SessionEvent(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: implicit by design

  std::size_t index() const { return value.index(); }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
};

struct TaggedSessionEvent {
  SessionId session = 0;
  SessionEvent event;
};

inline constexpr std::size_t kSessionEventCapacity = 1024;

using EventSender = sync::Sender<TaggedSessionEvent>;
using EventReceiver = sync::Receiver<TaggedSessionEvent>;

}  // namespace korvel::session
