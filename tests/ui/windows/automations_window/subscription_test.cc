/*
 * Checks what an Automations window listens to, how key presses become messages, and how a
 * SessionStream follows a live session. The stream tests register a runtime under a fixed id, poll
 * the stream and feed what it yields through update, so the result is judged by what w.live lists.
 * drain plays the runtime's part and answers a subscriber it has not counted before, so a poll
 * that subscribes has to come before the drain meant to reach it.
 */
#include "ui/windows/automations_window/subscription.h"

#include <gtest/gtest.h>

#include "core/session/action_sender.h"
#include "ui/windows/automations_window/session_stream.h"
#include "ui/windows/automations_window/update.h"

namespace korvel::ui::automations_window {
namespace {

using Event = session::AutomationEvent;

TEST(AutomationsSubscription, TheCatalogueStreamRunsOnlyWhileTheStoreIsOpen) {
  State w;
  w.window = 4;
  w.session = 9;
  EXPECT_EQ(subscription(w), (std::vector<Source>{source::Keyboard{4}, source::AutomationStream{9}}));
  (void)update(w, message::OpenStore{});
  EXPECT_EQ(subscription(w), (std::vector<Source>{source::Keyboard{4}, source::AutomationStream{9},
                                                  source::CatalogueStream{9}}));
  (void)update(w, message::ShowDashboard{});
  EXPECT_EQ(subscription(w).size(), 2U);
}

TEST(AutomationsSubscription, KeysReachOnlyTheFocusedWindow) {
  State w;
  w.window = 4;
  const auto named = [](keys::NamedKey k) { return keys::LogicalKey{k}; };
  const auto character = [](std::string t) { return keys::LogicalKey{keys::LogicalKey::Character{std::move(t)}}; };
  struct Case {
    const char* name;
    // After the key come ctrl, logo and whether a text field has the focus, then the window the
    // press went to.
    KeyPress press;
    std::optional<std::size_t> message;  // the variant index
  };
  const auto index = [](Message m) { return catalogue_index(m); };
  const Case cases[] = {
      {"enter", {named(keys::NamedKey::Enter), false, false, false, 4}, index(message::PaletteRunActive{})},
      {"enter in a text field", {named(keys::NamedKey::Enter), false, false, true, 4}, std::nullopt},
      {"down", {named(keys::NamedKey::ArrowDown), false, false, false, 4}, index(message::PaletteMove{})},
      {"escape", {named(keys::NamedKey::Escape), false, false, false, 4}, index(message::ClosePalette{})},
      {"ctrl+p in a text field", {character("p"), true, false, true, 4}, index(message::OpenPalette{})},
      {"logo+p", {character("p"), false, true, false, 4}, index(message::OpenPalette{})},
      {"p alone", {character("p"), false, false, false, 4}, std::nullopt},
      {"ctrl+P", {character("P"), true, false, false, 4}, std::nullopt},
      {"ctrl+p in another window", {character("p"), true, false, false, 5}, std::nullopt},
      {"enter in another window", {named(keys::NamedKey::Enter), false, false, false, 5}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto m = key_message(w, c.press);
    EXPECT_EQ(m ? std::optional<std::size_t>(catalogue_index(*m)) : std::nullopt, c.message);
  }
  // ArrowUp and ArrowDown give the same alternative, PaletteMove, which the table compares by
  // index alone, so the direction is checked through the step.
  auto up = key_message(w, {named(keys::NamedKey::ArrowUp), false, false, false, 4});
  ASSERT_TRUE(up);
  EXPECT_EQ(get_if<message::PaletteMove>(*up)->step, -1);
}

// A live session as the registry holds it, and the runtime's drain point
// as far as the window sees it: a listing for each new subscriber, then
// the changes.
class SessionStreamTest : public ::testing::Test {
 protected:
  static constexpr session::SessionId kId = 7301;
  // The registry outlives the fixture, and a session left under kId would let the next test's
  // stream connect at its first poll.
  ~SessionStreamTest() override { runtime::registry::unregister_session(kId); }

  // Registering again under kId puts the new runtime in the old one's place. seen goes back to 0
  // because the new broadcast starts without receivers. capacity is how many automation events are
  // kept for a reader that lags.
  std::shared_ptr<const runtime::Runtime> start(std::size_t capacity) {
    auto [actions, receiver] = session::make_action_channel();
    auto [events, event_receiver] = sync::make_channel<session::TaggedSessionEvent>(4);
    auto r = std::make_shared<const runtime::Runtime>(runtime::Runtime{
        session::share_text("srv"), session::share_text("Hero"), session::share_text(""), actions,
        sync::BroadcastSender<Event>(capacity), sync::BroadcastSender<session::CatalogueEvent>(1), events, kId});
    runtime::registry::register_session(r);
    seen = 0;
    return r;
  }
  // Sends the listing if the receiver count has grown since the last call, then one event per
  // added name. After start and one poll the count is 1 against a seen of 0, so names goes out; on
  // the next call it is 1 against 1 and names is ignored.
  void drain(const runtime::Runtime& r, const std::vector<std::string>& names, std::vector<std::string> added = {}) {
    const auto receivers = r.automation_events.receiver_count();
    if (receivers > seen) {
      auto rows = std::make_shared<std::vector<session::AutomationSummary>>();
      for (const auto& n : names) rows->push_back(summary(n));
      r.automation_events.send(Event{Event::Snapshot{std::move(rows)}});
    }
    seen = receivers;
    for (auto& n : added) {
      auto deltas = std::make_shared<const std::vector<session::AutomationDelta>>(
          std::vector<session::AutomationDelta>{{session::AutomationDelta::Upserted{summary(n)}}});
      r.automation_events.send(Event{Event::Deltas{deltas}});
    }
  }
  static session::AutomationSummary summary(std::string name) {
    session::AutomationSummary s;
    s.name = std::move(name);
    s.origin = session::Origin::module("m");
    s.patterns = session::share_text("^x$");
    s.kind = session::AutomationKind::Trigger;
    return s;
  }
  // What the window lists after hearing everything the stream has.
  std::vector<std::string> listed(SessionStream<Event>& stream) {
    for (auto& e : stream.poll()) (void)update(w, message::AutomationEventReceived{std::move(e)});
    std::vector<std::string> out;
    if (const auto* m = w.live.module("m")) {
      for (const auto& [name, _] : m->triggers) out.push_back(name);
    }
    return out;
  }

  std::size_t seen = 0;
  State w;
};

TEST_F(SessionStreamTest, WaitsForTheSessionThenFollowsItsListingAndChanges) {
  SessionStream<Event> stream(kId);
  EXPECT_TRUE(stream.poll().empty());  // not connected yet
  auto r = start(8);
  // This poll subscribes; without it drain would count no receiver and send no listing.
  EXPECT_TRUE(listed(stream).empty());
  drain(*r, {"a"}, {"b"});
  EXPECT_EQ(listed(stream), (std::vector<std::string>{"a", "b"}));
}

TEST_F(SessionStreamTest, LostChangesBringAFreshListing) {
  SessionStream<Event> stream(kId);
  auto r = start(2);
  (void)stream.poll();
  drain(*r, {"a"});
  ASSERT_EQ(listed(stream), std::vector<std::string>{"a"});
  drain(*r, {}, {"b", "c", "d"});  // one more than the queue holds: "b" is lost
  EXPECT_EQ(listed(stream), std::vector<std::string>{"a"});  // nothing applied out of order
  // The stream subscribed anew when it met the gap and still holds its old receiver, so the count
  // is 2 against a seen of 1 and drain sends the listing.
  drain(*r, {"a", "b", "c", "d"});
  EXPECT_EQ(listed(stream), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(r->automation_events.receiver_count(), 1U);  // the held receiver is let go
}

TEST_F(SessionStreamTest, ARebuiltRuntimeIsFollowedAndAnEndedOneEmptiesTheList) {
  SessionStream<Event> stream(kId);
  auto first = start(8);
  (void)stream.poll();
  drain(*first, {"old"});
  ASSERT_EQ(listed(stream), std::vector<std::string>{"old"});

  auto second = start(8);
  // The old names stay until the new runtime's listing replaces them, so the list doesn't go blank
  // in between.
  EXPECT_EQ(listed(stream), std::vector<std::string>{"old"});
  drain(*second, {"new"});
  EXPECT_EQ(listed(stream), std::vector<std::string>{"new"});

  runtime::registry::unregister_session(kId);
  // The test still holds both runtimes, so it is the lost registry entry that ends the session for
  // the stream. That is reported once, and the next poll is empty.
  EXPECT_TRUE(listed(stream).empty());
  EXPECT_TRUE(stream.poll().empty());
}

}  // namespace
}  // namespace korvel::ui::automations_window
