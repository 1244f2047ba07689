// Map location and notices, panes and cross-session pane requests.

#include <fmt/format.h>

#include "base/json/json_strict.h"
#include "base/log.h"
#include "core/runtime/dispatch.h"

namespace korvel::runtime {
namespace {

namespace asio = boost::asio;
using A = RuntimeAction;

enum class TargetKind { Unknown, Terminal, Widgets };

struct ResolvedPane {
  PaneKey key = kMainPaneKey;
  TargetKind kind = TargetKind::Unknown;
  bool main = false;
};

ResolvedPane resolve_pane_target(const Inner& inner, const PaneTarget& target, const PaneNamespace& ns,
                                 const std::string& name) {
  if (auto* by_key = std::get_if<PaneTarget::ByKey>(&target.value)) {
    return {by_key->key, TargetKind::Terminal, by_key->key == kMainPaneKey};
  }
  auto found = inner.panes->resolve(ns, name);
  if (!found) return {};
  return {found->first, found->second.kind == PaneKind::Widgets ? TargetKind::Widgets : TargetKind::Terminal,
          found->first == kMainPaneKey};
}

asio::awaitable<Status> deliver_pane_closed(Inner& inner, PaneKey pane) {
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return st;
  session::SessionEvent event = session::SessionEvent::PaneClosed{pane};
  co_return co_await inner.deliver(std::move(event));
}

// Hands an event to the user interface; the action's outcome is the send's.
asio::awaitable<Result<ActionResult>> forward(Inner& inner, session::SessionEvent event) {
  Status st = co_await inner.deliver(std::move(event));
  if (!st) co_return std::unexpected(st.error());
  co_return ActionResult::Done{};
}

asio::awaitable<Result<ActionResult>> pane_output(Inner& inner, RuntimeAction& action) {
  const PaneTarget* target;
  const std::string* name;
  const PaneNamespace* ns;
  std::string_view what;
  if (auto* a = action.template get_if<A::PaneEcho>()) {
    target = &a->target, name = a->name.get(), ns = &a->pane_namespace, what = "echo to";
  } else if (auto* b = action.template get_if<A::PaneEchoStyled>()) {
    target = &b->target, name = b->name.get(), ns = &b->pane_namespace, what = "styled echo to";
  } else {
    auto& c = *action.template get_if<A::PaneClear>();
    target = &c.target, name = c.name.get(), ns = &c.pane_namespace, what = "clear of";
  }
  const auto pane = resolve_pane_target(inner, *target, *ns, *name);
  if (pane.kind == TargetKind::Unknown) {
    dispatch_log()->warn("Dropping {} unknown pane '{}'", what, *name);
    co_return ActionResult::Done{};
  }
  if (pane.kind == TargetKind::Widgets) {
    dispatch_log()->warn("Dropping {} widgets pane '{}'", what, *name);
    co_return ActionResult::Done{};
  }
  if (auto* a = action.template get_if<A::PaneEcho>()) {
    if (pane.main) {
      inner.output.echo_str_sync(*a->text);
    } else {
      inner.output.append_to_pane(pane.key, *a->text);
    }
    co_return ActionResult::Done{};
  }
  if (auto* b = action.template get_if<A::PaneEchoStyled>()) {
    if (pane.main) {
      inner.output.echo_styled_lines_sync(b->lines);
    } else {
      for (const auto& line : b->lines) inner.output.append_line_to_pane(pane.key, line);
    }
    co_return ActionResult::Done{};
  }
  inner.output.clear_pane(pane.main ? kMainPaneKey : pane.key);
  if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
  co_return ActionResult::Done{};
}

}  // namespace

asio::awaitable<std::optional<Result<ActionResult>>> handle_pane_action(Inner& inner, RuntimeAction& action) {
  auto delivered = [&](Status st) -> Result<ActionResult> {
    if (!st) return std::unexpected(st.error());
    return ActionResult::Done{};
  };

  if (auto* a = action.template get_if<A::MapLocation>()) {
    *inner.location = Location{a->area, a->room};
    session::SessionEvent event = session::SessionEvent::MapLocation{a->room, a->area};
    if (auto st = co_await inner.deliver(std::move(event)); !st) {
      co_return std::unexpected(st.error());
    }
    Json payload = Json::object();
    payload["areaId"] = a->area.to_string();
    payload["roomNumber"] = a->room ? Json(*a->room) : Json(nullptr);
    co_return run_host_event(inner, "map:room", dump_json(payload));
  }
  if (auto* a = action.template get_if<A::MapNotice1>()) {
    session::SessionEvent event = session::SessionEvent::MapNotice1{a->notice};
    co_return co_await forward(inner, std::move(event));
  }
  if (auto* a = action.template get_if<A::MapNotice2>()) {
    session::SessionEvent event = session::SessionEvent::MapNotice2{a->notice};
    co_return co_await forward(inner, std::move(event));
  }
  if (auto* a = action.template get_if<A::MapNotice3>()) {
    session::SessionEvent event = session::SessionEvent::MapNotice3{a->notice};
    co_return co_await forward(inner, std::move(event));
  }
  if (auto* a = action.template get_if<A::PaneOpened>()) {
    session::SessionEvent event = session::SessionEvent::PaneOpened{a->notice};
    co_return co_await forward(inner, std::move(event));
  }
  if (auto* a = action.template get_if<A::PaneNotice>()) {
    session::SessionEvent event = session::SessionEvent::PaneNotice{a->notice};
    co_return co_await forward(inner, std::move(event));
  }
  if (auto* a = action.template get_if<A::PaneClosed>()) {
    Status st = co_await deliver_pane_closed(inner, a->pane);
    co_return delivered(std::move(st));
  }
  if (action.template is<A::SweepPanes>()) {
    const auto removed = inner.panes->sweep_unclaimed();
    if (removed.empty()) co_return ActionResult::Done{};
    if (auto st = co_await inner.flush_and_deliver(); !st) co_return std::unexpected(st.error());
    for (PaneKey key : removed) {
      session::SessionEvent event = session::SessionEvent::PaneClosed{key};
      if (auto st = co_await inner.deliver(std::move(event)); !st) {
        co_return std::unexpected(st.error());
      }
    }
    co_return ActionResult::Done{};
  }
  if (auto* a = action.template get_if<A::PaneSplit>()) {
    std::optional<TitleBarPolicy> title_bar;
    if (a->title_bar) title_bar = static_cast<TitleBarPolicy>(*a->title_bar);
    auto split = inner.panes->split(a->pane_namespace, *a->name, static_cast<PaneKind>(a->kind), title_bar);
    if (!split) {
      dispatch_log()->warn("Cross-session pane split '{}' refused: {}", *a->name, split.error().message());
      co_return ActionResult::Done{};
    }
    if (split->created) {
      PaneKey reference = kMainPaneKey;
      if (a->reference) {
        if (auto found = inner.panes->resolve(a->pane_namespace, **a->reference)) reference = found->first;
      }
      PaneOpenedRecord notice{a->direction, a->size.value_or(0.0f), reference, 0, split->def};
      session::SessionEvent event = session::SessionEvent::PaneOpened{std::move(notice)};
      co_return co_await forward(inner, std::move(event));
    }
    if (split->retitled) {
      session::SessionEvent event = session::SessionEvent::PaneNotice{PaneNoticeRecord{split->def}};
      co_return co_await forward(inner, std::move(event));
    }
    co_return ActionResult::Done{};
  }
  if (auto* a = action.template get_if<A::PaneClose>()) {
    auto closed = inner.panes->close(a->pane_namespace, *a->name);
    if (closed) {
      Status st = co_await deliver_pane_closed(inner, *closed);
      co_return delivered(std::move(st));
    }
    if (!std::holds_alternative<PaneError::NotFound>(closed.error().kind)) {
      dispatch_log()->warn("Cross-session pane close '{}' refused: {}", *a->name, closed.error().message());
    }
    co_return ActionResult::Done{};
  }
  if (action.template is<A::PaneEcho>() || action.template is<A::PaneEchoStyled>() ||
      action.template is<A::PaneClear>()) {
    co_return co_await pane_output(inner, action);
  }
  co_return std::nullopt;
}

}  // namespace korvel::runtime
