#pragma once

// One handler per `RuntimeAction` alternative, for the dispatcher's files
// only. A handler that never waits returns its result directly and runs
// without a coroutine frame; one that waits for the user interface returns
// an awaitable. The dispatcher picks the overload for each alternative, so an
// alternative without one fails to compile (and one declared here but never
// defined fails to link).

#include <concepts>
#include <optional>
#include <type_traits>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "base/error.h"
#include "base/every_alternative.h"
#include "core/session/runtime_action.h"

namespace korvel::runtime {

struct Inner;

namespace handlers {

using A = session::RuntimeAction;
using Now = Result<session::ActionResult>;
using Later = boost::asio::awaitable<Result<session::ActionResult>>;

// Lines, echoes and typed commands (dispatch.cc).
Now handle(Inner& inner, A::IncomingLine& a);
Now handle(Inner& inner, A::PartialLine& a);
Now handle(Inner& inner, A::LineRestarted& a);
Now handle(Inner& inner, A::RouteCompleteLine& a);
Now handle(Inner& inner, A::RoutePartialLine& a);
Now handle(Inner& inner, A::ProcessCommand& a);
Now handle(Inner& inner, A::Echo& a);
Now handle(Inner& inner, A::EchoStyled& a);
Now handle(Inner& inner, A::SettingsChanged& a);
Now handle(Inner& inner, A::Reload& a);
Now handle(Inner& inner, A::Shutdown& a);
Now handle(Inner& inner, A::Noop& a);

// Sends, submitted lines, edits of shown lines and the connection's start
// and notices (dispatch_commands.cc).
Later handle(Inner& inner, A::Connect& a);
Now handle(Inner& inner, A::Disconnect& a);
Later handle(Inner& inner, A::EditBufferLine& a);
Later handle(Inner& inner, A::SubmitLine& a);
Later handle(Inner& inner, A::SendRaw& a);
Later handle(Inner& inner, A::SendRedacted& a);
Later handle(Inner& inner, A::SendUnlessCaptured& a);
Later handle(Inner& inner, A::ReadBatchEnd& a);
Later handle(Inner& inner, A::Connected& a);
Later handle(Inner& inner, A::Disconnected& a);
// A send of a line's triggers while their echoes are held needs no flush:
// it is handled at once, like the line itself, without a coroutine frame.
// Nothing: the action must wait its turn in `handle_action`.
std::optional<Now> send_at_once(Inner& inner, A::SendRaw& a);
std::optional<Now> send_at_once(Inner& inner, A::SendUnlessCaptured& a);

// Script calls, automations and hotkeys (dispatch_scripts.cc).
Now handle(Inner& inner, A::RunScript& a);
Now handle(Inner& inner, A::ExecuteJsFunction& a);
Now handle(Inner& inner, A::LinkCallback& a);
Now handle(Inner& inner, A::CallJsFunction& a);
Later handle(Inner& inner, A::AddHotkey& a);
Later handle(Inner& inner, A::RemoveHotkey& a);
Now handle(Inner& inner, A::AddAlias& a);
Now handle(Inner& inner, A::AddJsFunctionAlias& a);
Now handle(Inner& inner, A::AddTrigger& a);
Now handle(Inner& inner, A::AddJsFunctionTrigger& a);
Now handle(Inner& inner, A::SetAliasEnabled& a);
Now handle(Inner& inner, A::SetTriggerEnabled& a);
Now handle(Inner& inner, A::RemoveAlias& a);
Now handle(Inner& inner, A::RemoveTrigger& a);
Later handle(Inner& inner, A::HotkeyPressed& a);

// Map location and notices, panes and cross-session pane requests
// (dispatch_panes.cc).
Later handle(Inner& inner, A::MapLocation& a);
Later handle(Inner& inner, A::MapNotice1& a);
Later handle(Inner& inner, A::MapNotice2& a);
Later handle(Inner& inner, A::MapNotice3& a);
Later handle(Inner& inner, A::PaneOpened& a);
Later handle(Inner& inner, A::PaneClosed& a);
Later handle(Inner& inner, A::PaneNotice& a);
Later handle(Inner& inner, A::SweepPanes& a);
Later handle(Inner& inner, A::PaneSplit& a);
Later handle(Inner& inner, A::PaneClose& a);
Now handle(Inner& inner, A::PaneEcho& a);
Now handle(Inner& inner, A::PaneEchoStyled& a);
Later handle(Inner& inner, A::PaneClear& a);

// GMCP and MSDP traffic (dispatch_oob.cc).
Now handle(Inner& inner, A::GmcpMessage& a);
Now handle(Inner& inner, A::GmcpEnabled& a);
Now handle(Inner& inner, A::GmcpDisabled& a);
Now handle(Inner& inner, A::GmcpSend& a);
Now handle(Inner& inner, A::GmcpEnableModule& a);
Now handle(Inner& inner, A::GmcpDisableModule& a);
Now handle(Inner& inner, A::GmcpMergeKeys& a);
Now handle(Inner& inner, A::MsdpPayload& a);
Now handle(Inner& inner, A::MsdpEnabled& a);
Now handle(Inner& inner, A::MsdpDisabled& a);

// The payload type of a variant alternative: boxed payloads are handled
// unboxed.
template <class Alt>
struct Payload {
  using type = Alt;
};
template <class T>
struct Payload<session::Box<T>> {
  using type = T;
};
template <class Alt>
using PayloadOf = typename Payload<Alt>::type;

template <class T>
T& payload(T& alternative) {
  return alternative;
}
template <class T>
T& payload(session::Box<T>& alternative) {
  return *alternative;
}

// A payload with a handler of either kind.
template <class T>
concept Handled = requires(Inner& inner, T& action) {
  { handle(inner, action) } -> std::same_as<Now>;
} || requires(Inner& inner, T& action) {
  { handle(inner, action) } -> std::same_as<Later>;
};

// Whether the payload's handler never waits.
template <class T>
inline constexpr bool kAtOnce = std::is_same_v<decltype(handle(std::declval<Inner&>(), std::declval<T&>())), Now>;

template <class Alt>
struct HasHandler : std::bool_constant<Handled<PayloadOf<Alt>>> {};

template <class Variant>
inline constexpr bool kEveryAlternativeHandled = kEveryAlternative<HasHandler, Variant>;

}  // namespace handlers
}  // namespace korvel::runtime
