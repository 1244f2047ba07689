// Map location and notices, panes and cross-session pane requests.

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/runtime/dispatch.h"
#include "core/runtime/dispatch_handlers.h"
#include "core/runtime/pane_registry.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using A = session::RuntimeAction;
using handlers::Later;
using handlers::Now;

enum class TargetKind { Unknown, Terminal, Widgets };

// The defaults describe a failed lookup: `key` then holds the main pane's key although nothing was
// found, so check `kind` before using `key`.
struct ResolvedPane {
  session::PaneKey key = session::kMainPaneKey;
  TargetKind kind = TargetKind::Unknown;
  bool main = false;
};

ResolvedPane resolve_pane_target(const Inner& inner, const session::PaneTarget& target, const session::PaneNamespace& ns,
                                 const std::string& name) {
  // A target given by key isn't looked up in the registry: it counts as a terminal and the name is
  // ignored. Any other target is resolved by name within the namespace.
  if (auto* by_key = std::get_if<session::PaneTarget::ByKey>(&target.value)) {
    return {by_key->key, TargetKind::Terminal, by_key->key == session::kMainPaneKey};
  }
  auto found = inner.panes->resolve(ns, name);
  if (!found) return {};
  return {found->first, found->second.kind == session::PaneKind::Widgets ? TargetKind::Widgets : TargetKind::Terminal,
          found->first == session::kMainPaneKey};
}

// Flushes first, so that output queued for the pane reaches the user interface before the news
// that it closed. If the flush fails, the event isn't sent.
asio::awaitable<Status> deliver_pane_closed(Inner& inner, session::PaneKey pane) {
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return st;
  session::SessionEvent event = session::SessionEvent::PaneClosed{pane};
  co_return co_await inner.deliver(std::move(event));
}

// Hands an event to the user interface; the action's outcome is the send's.
asio::awaitable<Result<session::ActionResult>> forward(Inner& inner, session::SessionEvent event) {
  Status st = co_await inner.deliver(std::move(event));
  if (!st) co_return std::unexpected(st.error());
  co_return session::ActionResult::Done{};
}

Result<session::ActionResult> delivered(Status st) {
  if (!st) return std::unexpected(st.error());
  return session::ActionResult::Done{};
}

// The terminal pane an echo or clear goes to; nothing (with a warning) for
// an unknown pane or a widgets pane.
std::optional<ResolvedPane> output_pane(const Inner& inner, const session::PaneTarget& target, const session::PaneNamespace& ns,
                                        const std::string& name, std::string_view what) {
  // `what` completes the log text: "echo to" with the name `map` gives "Dropping echo to unknown
  // pane 'map'".
  const auto pane = resolve_pane_target(inner, target, ns, name);
  if (pane.kind == TargetKind::Unknown) {
    dispatch_log()->warn("Dropping {} unknown pane '{}'", what, name);
    return std::nullopt;
  }
  if (pane.kind == TargetKind::Widgets) {
    dispatch_log()->warn("Dropping {} widgets pane '{}'", what, name);
    return std::nullopt;
  }
  return pane;
}

}  // namespace

namespace handlers {

Later handle(Inner& inner, A::MapLocation& a) {
  *inner.location = Location{a.area, a.room};
  // The stored location is already updated here and stays so if delivery fails; `map:room` is
  // raised only after a successful delivery.
  session::SessionEvent event = session::SessionEvent::MapLocation{a.room, a.area};
  if (auto st = co_await inner.deliver(std::move(event)); !st) {
    co_return std::unexpected(st.error());
  }
  Json payload = Json::object();
  payload["areaId"] = a.area.to_string();
  // The key is present even without a room: room 12 gives 12, no room gives null, so a script can
  // tell that only the area is known.
  payload["roomNumber"] = a.room ? Json(*a.room) : Json(nullptr);
  co_return run_host_event(inner, "map:room", dump_json(payload));
}

// These five aren't coroutines themselves: each builds its event and hands back the awaitable of
// `forward`, which takes the event by value.
Later handle(Inner& inner, A::MapNotice1& a) { return forward(inner, session::SessionEvent::MapNotice1{a.notice}); }
Later handle(Inner& inner, A::MapNotice2& a) { return forward(inner, session::SessionEvent::MapNotice2{a.notice}); }
Later handle(Inner& inner, A::MapNotice3& a) { return forward(inner, session::SessionEvent::MapNotice3{a.notice}); }
Later handle(Inner& inner, A::PaneOpened& a) { return forward(inner, session::SessionEvent::PaneOpened{a.notice}); }
Later handle(Inner& inner, A::PaneNotice& a) { return forward(inner, session::SessionEvent::PaneNotice{a.notice}); }

Later handle(Inner& inner, A::PaneClosed& a) {
  Status st = co_await deliver_pane_closed(inner, a.pane);
  co_return delivered(std::move(st));
}

Later handle(Inner& inner, A::SweepPanes&) {
  const auto removed = inner.panes->sweep_unclaimed();
  if (removed.empty()) co_return session::ActionResult::Done{};
  // One flush covers all the removed panes, where `deliver_pane_closed` would flush again for
  // each. It is skipped when nothing was removed.
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  for (session::PaneKey key : removed) {
    session::SessionEvent event = session::SessionEvent::PaneClosed{key};
    if (auto st = co_await inner.deliver(std::move(event)); !st) {
      co_return std::unexpected(st.error());
    }
  }
  co_return session::ActionResult::Done{};
}

// A successful split ends in one of three ways: a new pane is announced with PaneOpened, an
// existing one that got a new title with PaneNotice, and an unchanged one not at all. A refusal is
// logged and still returns Done, so it doesn't fail the dispatch.
Later handle(Inner& inner, A::PaneSplit& a) {
  std::optional<session::TitleBarPolicy> title_bar;
  // An absent policy stays nullopt, so `split` can tell it from one that was asked for.
  if (a.title_bar) title_bar = static_cast<session::TitleBarPolicy>(*a.title_bar);
  auto split = inner.panes->split(a.pane_namespace, *a.name, static_cast<session::PaneKind>(a.kind), title_bar);
  if (!split) {
    dispatch_log()->warn("Cross-session pane split '{}' refused: {}", *a.name, split.error().message());
    co_return session::ActionResult::Done{};
  }
  if (split->created) {
    // A reference that is absent, or that names no pane in this namespace, falls back to the main
    // pane, so the new pane is announced either way.
    session::PaneKey reference = session::kMainPaneKey;
    if (a.reference) {
      if (auto found = inner.panes->resolve(a.pane_namespace, **a.reference)) reference = found->first;
    }
    session::PaneOpenedRecord notice{a.direction, a.size, reference, 0, split->def};
    session::SessionEvent event = session::SessionEvent::PaneOpened{std::move(notice)};
    co_return co_await forward(inner, std::move(event));
  }
  if (split->retitled) {
    session::SessionEvent event = session::SessionEvent::PaneNotice{session::PaneNoticeRecord{split->def}};
    co_return co_await forward(inner, std::move(event));
  }
  co_return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::PaneClose& a) {
  auto closed = inner.panes->close(a.pane_namespace, *a.name);
  if (closed) {
    Status st = co_await deliver_pane_closed(inner, *closed);
    co_return delivered(std::move(st));
  }
  // Closing a pane that isn't there logs nothing, so a repeated close is quiet; other refusals are
  // logged. Both return Done.
  if (!std::holds_alternative<PaneError::NotFound>(closed.error().kind)) {
    dispatch_log()->warn("Cross-session pane close '{}' refused: {}", *a.name, closed.error().message());
  }
  co_return session::ActionResult::Done{};
}

// Only hands the text to `output` and neither flushes nor waits, which is why it can return `Now`.
// A dropped echo is also Done, as `output_pane` has already logged it.
Now handle(Inner& inner, A::PaneEcho& a) {
  const auto pane = output_pane(inner, a.target, a.pane_namespace, *a.name, "echo to");
  if (!pane) return session::ActionResult::Done{};
  if (pane->main) {
    inner.output.echo_str_sync(*a.text);
  } else {
    inner.output.append_to_pane(pane->key, *a.text);
  }
  return session::ActionResult::Done{};
}

Now handle(Inner& inner, A::PaneEchoStyled& a) {
  const auto pane = output_pane(inner, a.target, a.pane_namespace, *a.name, "styled echo to");
  if (!pane) return session::ActionResult::Done{};
  if (pane->main) {
    inner.output.echo_styled_lines_sync(a.lines);
  } else {
    // Another pane takes the styled lines one by one in their order, while the main pane takes the
    // whole list in one call.
    for (const auto& line : a.lines) inner.output.append_line_to_pane(pane->key, line);
  }
  return session::ActionResult::Done{};
}

Later handle(Inner& inner, A::PaneClear& a) {
  const auto pane = output_pane(inner, a.target, a.pane_namespace, *a.name, "clear of");
  if (!pane) co_return session::ActionResult::Done{};
  inner.output.clear_pane(pane->main ? session::kMainPaneKey : pane->key);
  // Unlike the echoes, a clear is flushed at once, so this handler has to wait and a failed flush
  // becomes its result.
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  co_return session::ActionResult::Done{};
}

}  // namespace handlers
}  // namespace korvel::runtime
