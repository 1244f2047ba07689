#pragma once

// The message type of a session runtime's inbound queue: everything that asks
// a session runtime to do something arrives as one `RuntimeAction`. Texts,
// lists and lines inside the payloads are shared immutable values, so an
// action and its copies elsewhere share one allocation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "cloud/map/map_ids.h"
#include "core/config/alias_file.h"
#include "core/config/hotkey_file.h"
#include "core/config/trigger_file.h"
#include "core/lines/line_operation.h"
#include "core/lines/styled_line.h"
#include "core/session/isolate_id.h"
#include "core/session/line_scan.h"
#include "core/session/match_capture.h"
#include "core/session/pane_def.h"
#include "core/session/read_backlog.h"
#include "core/session/session_id.h"

namespace korvel::config {
struct ScriptSettings;
}  // namespace korvel::config

namespace korvel::session {

using SharedText = std::shared_ptr<const std::string>;
using SharedTexts = std::shared_ptr<const std::vector<std::string>>;
// Raw bytes (not necessarily UTF-8).
using SharedBytes = std::shared_ptr<const std::string>;
using SharedLine = lines::SharedStyledLine;

inline SharedText share_text(std::string text) { return std::make_shared<const std::string>(std::move(text)); }
inline SharedTexts share_texts(std::vector<std::string> texts) {
  return std::make_shared<const std::vector<std::string>>(std::move(texts));
}

// Set by an alias handler that captured its command; the send that carries
// the same cell then sends nothing. Lives on the runtime thread only.
class CapturedFlag {
 public:
  CapturedFlag() : cell_(std::make_shared<bool>(false)) {}
  // The flag of a command that no alias took: nothing holds it to set it,
  // so it has no cell to pay for.
  static CapturedFlag never() { return CapturedFlag(nullptr); }
  void set(bool captured) const {
    if (cell_) *cell_ = captured;
  }
  bool is_set() const { return cell_ && *cell_; }

 private:
  explicit CapturedFlag(std::shared_ptr<bool> cell) : cell_(std::move(cell)) {}
  std::shared_ptr<bool> cell_;
};

// A script function object of one isolate, kept alive while an action holds
// it; the script engine derives its handle type from this.
class ScriptFunction {
 public:
  virtual ~ScriptFunction() = default;
};
using ScriptFunctionHandle = std::shared_ptr<ScriptFunction>;

// Records that the runtime forwards unread from an action to the session
// event of the same name.
struct MapNotice1Record {
  map::AreaId area;  // the area of a room that a script search found
};
struct MapNotice2Record {
  std::optional<std::string> label;  // the name of the area that holds the room found
  map::AreaId area;
  std::optional<map::AtlasId> atlas;
};
struct MapNotice3Record {
  map::AreaId area;  // an area that a script created
};
struct PaneOpenedRecord {
  std::uint32_t direction = 0;
  // The starting size in logical pixels, when the script gave one; without
  // it the window chooses.
  std::optional<float> size;
  PaneKey reference = kMainPaneKey;  // the pane split off
  std::uint8_t layout_flag = 0;
  PaneDef pane;
};
struct PaneNoticeRecord {
  PaneDef pane;
};

// A payload held on the heap with value semantics (copies copy the payload).
// Large, rare payloads are boxed so that `RuntimeAction` stays small: lines
// and prompts, by far the most frequent actions, are then cheap to queue and
// move. `RuntimeAction::get_if` and `is` look through the box.
template <class T>
class Box {
 public:
  Box(T payload) : ptr_(std::make_unique<T>(std::move(payload))) {}  // NOLINT: implicit by design
  Box(const Box& other) : ptr_(std::make_unique<T>(*other.ptr_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& other) {
    if (this != &other) ptr_ = std::make_unique<T>(*other.ptr_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  // Null only in a moved-from box.
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }

 private:
  std::unique_ptr<T> ptr_;
};

namespace detail {
template <class T, class V>
struct is_alternative_of;
template <class T, class... Ts>
struct is_alternative_of<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
}  // namespace detail

struct RuntimeAction {
  struct Connect {
    SharedText host;
    SharedTexts redactions;  // secrets masked in echo and log
    std::optional<SharedText> send_on_connect;
    std::uint16_t port = 0;
  };
  struct Disconnect {};
  struct IncomingLine {
    SharedLine line;
    // The trigger scan of the line's text, when the connection ran it.
    ScanHits scanned{};
  };
  struct PartialLine {
    SharedLine line;
  };
  struct LineRestarted {};
  struct RouteCompleteLine {
    // The whole line, including what partial lines showed of it already.
    SharedLine line;
    // What the line adds to the open line it completes, when that is all
    // that changes: no trigger edited it. Null otherwise.
    SharedLine tail = nullptr;
  };
  struct RoutePartialLine {
    SharedLine line;
  };
  struct EditBufferLine {
    lines::LineOperation operation;
    std::uint64_t line_number = 0;
  };
  // `cause`, in what a firing leads to: the serial of the trigger whose
  // commands these count as, for the send guard; 0 for none.
  struct SubmitLine {
    SharedText text;  // possibly several lines
    std::uint64_t cause = 0;
  };
  struct SendRaw {
    SharedText text;
    std::uint64_t cause = 0;
  };
  struct SendRedacted {
    SharedText text;
    SharedTexts redactions;
  };
  struct SendUnlessCaptured {
    CapturedFlag captured;
    SharedText text;
    std::uint64_t cause = 0;
  };
  struct ProcessCommand {
    SharedText text;  // one command
    std::uint64_t cause = 0;
  };
  struct Echo {
    SharedText text;
  };
  struct EchoStyled {
    std::vector<SharedLine> lines;
  };
  struct RunScript {
    SharedCaptures captures;
    IsolateId isolate;
    std::uint64_t script = 0;
    std::optional<CapturedFlag> captured;
    std::uint32_t depth = 0;  // alias nesting depth, 0 at top level
    std::uint64_t cause = 0;
  };
  struct ExecuteJsFunction {
    std::vector<std::string> args;
    ScriptFunctionHandle callback;
    IsolateId isolate;
    std::uint64_t instance = 0;  // the isolate instance that minted the callback
  };
  struct LinkCallback {
    IsolateId isolate;
    std::uint64_t instance = 0;
    std::uint64_t callback = 0;
    session::SessionId session = 0;  // the session whose script minted the link
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
  };
  struct CallJsFunction {
    SharedCaptures captures;
    IsolateId isolate;
    std::uint64_t function = 0;
    std::optional<CapturedFlag> captured;
    std::uint32_t depth = 0;
    std::uint64_t cause = 0;
  };
  struct AddHotkey {
    std::optional<std::uint64_t> function;  // present: the key calls that function
    config::HotkeyDefinition definition;
    Origin origin;
    SharedText name;
    IsolateId isolate;
  };
  struct RemoveHotkey {
    Origin origin;
    SharedText name;
    IsolateId isolate;
  };
  struct AddAlias {
    config::AliasDefinition definition;
    Origin origin;
    SharedText name;
    IsolateId isolate;
    std::optional<std::uint32_t> fire_limit;
  };
  struct AddJsFunctionAlias {
    Origin origin;
    std::optional<std::uint32_t> fire_limit;
    SharedText name;
    SharedTexts patterns;
    IsolateId isolate;
    std::uint64_t function = 0;
    std::optional<SharedText> source;  // for display only
  };
  struct AddTrigger {
    config::TriggerDefinition definition;
    Origin origin;
    std::optional<std::uint32_t> fire_limit;
    std::optional<std::uint32_t> line_limit;
    SharedText name;
    IsolateId isolate;
  };
  struct AddJsFunctionTrigger {
    Origin origin;
    std::optional<std::uint32_t> fire_limit;
    std::optional<std::uint32_t> line_limit;
    SharedText name;
    SharedTexts patterns;
    SharedTexts raw_patterns;
    SharedTexts anti_patterns;
    IsolateId isolate;
    std::uint64_t function = 0;
    std::optional<SharedText> source;
    bool prompt = false;
    bool enabled = true;
  };
  struct SetAliasEnabled {
    Origin origin;
    SharedText name;
    IsolateId isolate;
    bool enabled = true;
  };
  struct SetTriggerEnabled {
    Origin origin;
    SharedText name;
    IsolateId isolate;
    bool enabled = true;
  };
  struct RemoveAlias {
    Origin origin;
    SharedText name;
    IsolateId isolate;
  };
  struct RemoveTrigger {
    Origin origin;
    SharedText name;
    IsolateId isolate;
  };
  struct HotkeyPressed {
    std::uint64_t hotkey = 0;
  };
  struct MapLocation {
    std::optional<map::RoomNumber> room;
    map::AreaId area;
  };
  struct MapNotice1 {
    MapNotice1Record notice;
  };
  struct MapNotice2 {
    MapNotice2Record notice;
  };
  struct MapNotice3 {
    MapNotice3Record notice;
  };
  struct PaneOpened {
    PaneOpenedRecord notice;
  };
  struct PaneClosed {
    PaneKey pane = kMainPaneKey;
  };
  struct PaneNotice {
    PaneNoticeRecord notice;
  };
  struct SweepPanes {};
  struct PaneSplit {
    std::optional<float> size;
    SharedText name;
    PaneNamespace pane_namespace;
    std::optional<SharedText> reference;  // the pane to split off, by name
    std::uint8_t kind = 0;
    std::optional<std::uint8_t> title_bar;
    std::uint8_t direction = 0;
  };
  struct PaneClose {
    SharedText name;
    PaneNamespace pane_namespace;
  };
  struct PaneEcho {
    PaneTarget target;
    SharedText name;
    SharedText text;  // possibly several lines
    PaneNamespace pane_namespace;
  };
  struct PaneEchoStyled {
    std::vector<SharedLine> lines;
    PaneTarget target;
    SharedText name;
    PaneNamespace pane_namespace;
  };
  struct PaneClear {
    PaneTarget target;
    SharedText name;
    PaneNamespace pane_namespace;
  };
  struct SettingsChanged {
    SharedText separator;
    SharedText raw_line_prefix;
    std::shared_ptr<const config::ScriptSettings> script_settings;
    bool log_enabled = false;
  };
  struct ReadBatchEnd {
    // The read's share of the connection's backlog, released with the
    // action once the runtime is done with it; null when not counted.
    std::shared_ptr<ReadTicket> ticket = nullptr;
  };
  struct Connected {};
  struct Disconnected {};
  struct GmcpMessage {
    SharedText package;
    std::optional<SharedText> data;  // the JSON text as sent
  };
  struct GmcpEnabled {};
  struct GmcpDisabled {};
  struct GmcpSend {
    SharedText package;
    std::optional<SharedText> data;
  };
  struct GmcpEnableModule {
    SharedText module;
    IsolateId isolate;
    std::uint32_t version = 0;
  };
  struct GmcpDisableModule {
    SharedText module;
    IsolateId isolate;
  };
  struct GmcpMergeKeys {
    SharedTexts keys;
  };
  struct MsdpPayload {
    SharedBytes payload;  // one MSDP subnegotiation body
  };
  struct MsdpEnabled {};
  struct MsdpDisabled {};
  struct Reload {};
  struct Shutdown {};
  struct Noop {};

  // The alternatives in their numbered order (0-59); large payloads boxed.
  using Variant = std::variant<
      Connect, Disconnect, IncomingLine, PartialLine, LineRestarted, RouteCompleteLine, RoutePartialLine,
      EditBufferLine, SubmitLine, SendRaw, SendRedacted, SendUnlessCaptured, ProcessCommand, Echo, EchoStyled,
      Box<RunScript>, Box<ExecuteJsFunction>, Box<LinkCallback>, Box<CallJsFunction>, Box<AddHotkey>,
      Box<RemoveHotkey>, Box<AddAlias>, Box<AddJsFunctionAlias>, Box<AddTrigger>, Box<AddJsFunctionTrigger>,
      Box<SetAliasEnabled>, Box<SetTriggerEnabled>, Box<RemoveAlias>, Box<RemoveTrigger>, HotkeyPressed,
      MapLocation, MapNotice1, Box<MapNotice2>, MapNotice3, Box<PaneOpened>, PaneClosed, Box<PaneNotice>,
      SweepPanes, Box<PaneSplit>, PaneClose, Box<PaneEcho>, Box<PaneEchoStyled>, Box<PaneClear>, SettingsChanged,
      ReadBatchEnd, Connected, Disconnected, GmcpMessage, GmcpEnabled, GmcpDisabled, GmcpSend,
      Box<GmcpEnableModule>, Box<GmcpDisableModule>, GmcpMergeKeys, MsdpPayload, MsdpEnabled, MsdpDisabled,
      Reload, Shutdown, Noop>;

  // Whether payload type T is held in a `Box`.
  template <class T>
  static constexpr bool kBoxed = detail::is_alternative_of<Box<T>, Variant>::value;

  Variant value;

  RuntimeAction() : value(Noop{}) {}
  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, RuntimeAction>)
  RuntimeAction(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: implicit by design

  // The variant's number (0-59).
  std::size_t index() const { return value.index(); }
  // The variant's name ("Echo", "PartialLine", ...), for logs and tests.
  std::string_view name() const;

  template <class T>
  bool is() const {
    if constexpr (kBoxed<T>) {
      return std::holds_alternative<Box<T>>(value);
    } else {
      return std::holds_alternative<T>(value);
    }
  }
  template <class T>
  const T* get_if() const {
    if constexpr (kBoxed<T>) {
      const auto* box = std::get_if<Box<T>>(&value);
      return box ? box->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }
  template <class T>
  T* get_if() {
    if constexpr (kBoxed<T>) {
      auto* box = std::get_if<Box<T>>(&value);
      return box ? box->get() : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }
};

// Small enough that a queue block holds several actions; a game line with
// the scan that ran ahead of it is the largest.
static_assert(sizeof(RuntimeAction) <= 96);

inline constexpr std::size_t kRuntimeActionVariants = std::variant_size_v<RuntimeAction::Variant>;
static_assert(kRuntimeActionVariants == 60);

// The name of variant number `index`; "?" past the last one.
std::string_view runtime_action_name(std::size_t index);

// What the dispatcher returns for one handled action; a failure is the
// error side of `Result<ActionResult>`.
struct ActionResult {
  struct Done {};
  struct Message {
    std::string text;  // echoed to the main pane
  };
  struct Reload {};
  struct Shutdown {};
  struct FollowUps {
    std::vector<RuntimeAction> actions;  // run in order before the next queued action
  };

  using Variant = std::variant<Done, Message, Reload, Shutdown, FollowUps>;
  Variant value;

  ActionResult() : value(Done{}) {}
  template <class T>
    requires std::is_constructible_v<Variant, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, ActionResult>)
  ActionResult(T&& alternative) : value(std::forward<T>(alternative)) {}  // NOLINT: implicit by design

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  template <class T>
  T* get_if() {
    return std::get_if<T>(&value);
  }
};

}  // namespace korvel::session
