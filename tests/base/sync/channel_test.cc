/*
 * Checks the channel and broadcast queues for order, capacity, wake-ups and the end of the stream.
 * Values go in through `try_send` or an awaited `send` and come out by polling, by awaiting on an
 * `io_context`, or in place with `next` and `pop`. A stream ends when the last sender is gone and
 * the receiver has found nothing left, so many tests assign an empty `Sender` to drop their own
 * handle. An unbounded receiver takes waiting values out as a batch, a bounded one takes them
 * singly, and several tests run both kinds.
 */
#include "base/sync/channel.h"
#include "base/sync/channel_await.h"

#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "base/sync/broadcast.h"

namespace korvel::sync {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

TEST(Channel, BoundedRefusesWhenFullAndUnboundedNever) {
  asio::io_context io;
  auto [tx, rx] = sync::make_channel<int>(2);
  EXPECT_TRUE(tx.try_send(1).has_value());
  EXPECT_TRUE(tx.try_send(2).has_value());
  auto full = tx.try_send(3);
  ASSERT_FALSE(full.has_value());
  EXPECT_EQ(full.error().message(), "channel full");
  EXPECT_EQ(full.error().kind(), ErrorKind::ChannelFull);
  // The refused 3 disturbed nothing: the oldest value still comes out first.
  EXPECT_EQ(rx.try_receive(), 1);

  auto [utx, urx] = sync::make_channel<int>(sync::kUnbounded);
  for (int i = 0; i < 100000; ++i) ASSERT_TRUE(utx.try_send(i).has_value());
  for (int i = 0; i < 100000; ++i) ASSERT_EQ(urx.try_receive(), i);
  EXPECT_EQ(urx.try_receive(), std::nullopt);
}

TEST(Channel, ReceiverSeesEverythingThenTheEndOnceAllSendersAreGone) {
  asio::io_context io;
  auto [tx, rx] = sync::make_channel<std::string>(1024);
  {
    sync::Sender<std::string> second = tx;
    ASSERT_TRUE(second.try_send("a").has_value());
  }
  ASSERT_TRUE(tx.try_send("b").has_value());
  // Replaces the last live sender with an empty one. While a sender lives, the receive loop below
  // gets no `nullopt` and cannot finish.
  tx = sync::Sender<std::string>();
  std::vector<std::string> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto v = co_await sync::receive(rx)) got.push_back(*v);
      },
      asio::detached);
  io.run();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(rx.ended());
}

TEST(Channel, AwaitedReceiveIsWokenFromOtherThreads) {
  asio::io_context io;
  auto [tx, rx] = sync::make_channel<int>(sync::kUnbounded);
  std::vector<int> got;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        while (auto v = co_await sync::receive(rx)) got.push_back(*v);
      },
      asio::detached);
  std::thread runner([&] { io.run(); });
  std::vector<std::thread> producers;
  for (int p = 0; p < 4; ++p) {
    // Each thread owns a copy of the sender, so the channel stays open until the last producer is
    // done.
    producers.emplace_back([p, tx = tx] {
      for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.try_send(p * 1000 + i).has_value());
    });
  }
  // The test's own copy must go too, or the loop would have no end to see.
  tx = sync::Sender<int>();
  for (auto& t : producers) t.join();
  // `got` is filled on the runner thread without a lock, so it may be read here only after this
  // join.
  runner.join();
  ASSERT_EQ(got.size(), 4000u);
  // Each producer's values arrive in the order it sent them.
  std::vector<int> last(4, -1);
  // A value encodes its producer and position: 2017 is producer 2's value 17. Producers may
  // interleave, but positions from one producer must rise.
  for (int v : got) {
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
  }
}

TEST(Channel, SendFailsOnceReceiverIsGone) {
  asio::io_context io;
  auto [tx, rx] = sync::make_channel<int>(4);
  rx.close();
  auto r = tx.try_send(1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "channel closed");
  EXPECT_EQ(r.error().kind(), ErrorKind::ChannelClosed);
}

TEST(Channel, AwaitedSendWaitsForRoomAcrossThreads) {
  asio::io_context io;
  // With room for one value, the 50 sends depend on the receiver making space from another thread.
  auto [tx, rx] = sync::make_channel<int>(1);
  std::vector<int> sent_order;
  asio::co_spawn(
      io,
      [&, tx = tx]() -> asio::awaitable<void> {
        for (int i = 0; i < 50; ++i) {
          auto st = co_await sync::send(tx, i);
          if (!st) co_return;
        }
      },
      asio::detached);
  // The coroutine holds the remaining sender, so its return ends the stream and lets the polling
  // loop below stop.
  tx = sync::Sender<int>();
  std::thread runner([&] { io.run(); });
  std::vector<int> got;
  while (!rx.ended()) {
    if (auto v = rx.try_receive()) got.push_back(*v);
    else std::this_thread::yield();
  }
  runner.join();
  ASSERT_EQ(got.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got[i], i);
}

TEST(Channel, ReceiveLosesARaceCleanlyInsideOr) {
  // The idle wait races the queue against timers; the losing receive must be
  // cancelled without taking a value.
  asio::io_context io;
  auto [tx, rx] = sync::make_channel<int>(sync::kUnbounded);
  int which = -1;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        asio::steady_timer t(io, std::chrono::milliseconds(0));
        // The result is a variant whose index tells the winner: 0 for the receive, 1 for the
        // timer. Nothing has been sent, so the timer has to win.
        auto r = co_await (sync::receive(rx) || t.async_wait(asio::use_awaitable));
        which = static_cast<int>(r.index());
      },
      asio::detached);
  io.run();
  EXPECT_EQ(which, 1);
  // Had the cancelled receive stayed registered, it could swallow this 7 before the direct receive
  // gets it.
  ASSERT_TRUE(tx.try_send(7).has_value());
  EXPECT_EQ(rx.try_receive(), 7);
}

TEST(Channel, UnboundedReceiverTakesBatchesButHandsOutInOrder) {
  auto [tx, rx] = sync::make_channel<int>(sync::kUnbounded);
  ASSERT_TRUE(tx.try_send(1).has_value());
  ASSERT_TRUE(tx.try_send(2).has_value());
  EXPECT_EQ(rx.try_receive(), 1);  // takes 1 and 2 under one lock
  ASSERT_TRUE(tx.try_send(3).has_value());
  // 2 now sits in the receiver's batch and 3 in the channel; neither may be overlooked, and 2 must
  // come out first.
  EXPECT_FALSE(rx.empty());
  EXPECT_EQ(rx.try_receive(), 2);
  EXPECT_EQ(rx.try_receive(), 3);
  EXPECT_TRUE(rx.empty());
  EXPECT_EQ(rx.try_receive(), std::nullopt);

  // A value already taken but not handed out still counts: it is not lost
  // when the receiver moves, ends the wait at once, and keeps the stream open.
  ASSERT_TRUE(tx.try_send(4).has_value());
  ASSERT_TRUE(tx.try_send(5).has_value());
  // Takes 5 out of the channel together with 4, so 5 lives in the receiver when it is moved.
  EXPECT_EQ(rx.try_receive(), 4);
  tx = sync::Sender<int>();
  sync::Receiver<int> moved = std::move(rx);
  asio::io_context io;
  bool waited = false;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        co_await sync::wait(moved);
        waited = true;
      },
      asio::detached);
  io.run();
  EXPECT_TRUE(waited);
  EXPECT_EQ(moved.try_receive(), 5);
  // Handing out the last value does not mark the end. The following receive has to find nothing
  // first.
  EXPECT_FALSE(moved.ended());
  EXPECT_EQ(moved.try_receive(), std::nullopt);
  EXPECT_TRUE(moved.ended());
}

// `next` hands out the value in place and keeps handing out the same one
// until `pop`; what comes after it is seen only once it was taken out with
// the same batch. Both kinds of channel, and the end of the stream.
TEST(Channel, NextLeavesTheValueInPlaceUntilPop) {
  for (const std::size_t capacity : {sync::kUnbounded, std::size_t{2}}) {
    SCOPED_TRACE(capacity == sync::kUnbounded ? "unbounded" : "bounded");
    auto [tx, rx] = sync::make_channel<std::string>(capacity);
    EXPECT_EQ(rx.next(), nullptr);
    ASSERT_TRUE(tx.try_send("first").has_value());
    ASSERT_TRUE(tx.try_send("second").has_value());
    std::string* value = rx.next();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(*value, "first");
    // Repeated calls return the same address, so a caller may look again without consuming.
    EXPECT_EQ(rx.next(), value);
    // Looking past the current value works within the taken batch alone, which is why the result
    // depends on the kind of channel.
    const std::string* following = rx.peek_following();
    if (capacity == sync::kUnbounded) {
      ASSERT_NE(following, nullptr);
      EXPECT_EQ(*following, "second");
    } else {
      EXPECT_EQ(following, nullptr) << "a bounded channel takes one value at a time";
    }
    *value = "used up";  // a handler may move from it
    rx.pop();
    // `pop` removed the overwritten first value, so mixing `next` with `try_receive` neither
    // repeats nor skips one.
    EXPECT_EQ(rx.try_receive(), "second");
    ASSERT_TRUE(tx.try_send("third").has_value());
    tx = sync::Sender<std::string>();
    ASSERT_NE(rx.next(), nullptr);
    EXPECT_EQ(*rx.next(), "third");
    rx.pop();
    EXPECT_FALSE(rx.ended());
    EXPECT_EQ(rx.next(), nullptr);
    EXPECT_TRUE(rx.ended());
  }
}

TEST(Channel, WakeCallbackRunsWhenAValueLandsInAnEmptyChannelOrTheLastSenderGoes) {
  for (const std::size_t capacity : {std::size_t{8}, kUnbounded}) {
    auto [tx, rx] = sync::make_channel<int>(capacity);
    int wakes = 0;
    rx.set_on_ready([&] { ++wakes; });
    ASSERT_TRUE(tx.try_send(1).has_value());
    ASSERT_TRUE(tx.try_send(2).has_value());
    // The second value landed in a channel that was not empty, so it caused no further call.
    EXPECT_EQ(wakes, 1) << capacity;
    // Still draining: no call until the receiver has found the channel empty.
    EXPECT_EQ(rx.try_receive(), 1);
    ASSERT_TRUE(tx.try_send(3).has_value());
    EXPECT_EQ(wakes, 1) << capacity;
    EXPECT_EQ(rx.try_receive(), 2);
    EXPECT_EQ(rx.try_receive(), 3);
    // This empty-handed receive is what arms the callback again. Having received the last value,
    // 3, is not enough.
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    ASSERT_TRUE(tx.try_send(4).has_value());
    EXPECT_EQ(wakes, 2) << capacity;
    // The end of the stream wakes even with a value still waiting.
    tx = sync::Sender<int>();
    EXPECT_EQ(wakes, 3) << capacity;
    EXPECT_EQ(rx.try_receive(), 4);
    EXPECT_EQ(rx.try_receive(), std::nullopt);
    EXPECT_TRUE(rx.ended());
  }
}

TEST(Channel, ClosingDropsTakenValuesAndRefusesLaterSends) {
  auto [tx, rx] = sync::make_channel<std::shared_ptr<int>>(sync::kUnbounded);
  auto value = std::make_shared<int>(1);
  ASSERT_TRUE(tx.try_send(value).has_value());
  ASSERT_TRUE(tx.try_send(value).has_value());
  ASSERT_TRUE(rx.try_receive().has_value());
  // The two owners are the local pointer and the copy in the receiver's batch. The copy returned
  // by `try_receive` was a temporary and is already gone.
  EXPECT_EQ(value.use_count(), 2);  // one still inside the receiver
  rx.close();
  EXPECT_EQ(value.use_count(), 1);
  EXPECT_FALSE(tx.try_send(value).has_value());
}

// A bounded queue that never runs dry compacts its storage as it goes; the
// order and the count against the limit must survive that, and a moved
// receiver must carry on where the old one stopped.
TEST(Channel, BoundedQueueKeepsOrderWhileNeverEmptyAndAcrossAMove) {
  auto [tx, rx] = sync::make_channel<std::string>(100);
  int sent = 0, received = 0;
  for (; sent < 50; ++sent) ASSERT_TRUE(tx.try_send(std::to_string(sent)).has_value());
  // One value goes in and one comes out per round, so the queue swings between 50 and 51 entries
  // and never empties.
  for (int round = 0; round < 1000; ++round) {
    ASSERT_TRUE(tx.try_send(std::to_string(sent++)).has_value());
    ASSERT_EQ(rx.try_receive(), std::to_string(received++));
  }
  // After the rounds 1050 were sent and 1000 received, leaving 50. Sending up to 1100 fills the
  // limit of 100 exactly, so one more must be refused. A count that included received values would
  // refuse too early.
  for (; sent < 1100; ++sent) ASSERT_TRUE(tx.try_send(std::to_string(sent)).has_value());
  EXPECT_FALSE(tx.try_send("over").has_value());

  sync::Receiver<std::string> moved = std::move(rx);
  while (auto v = moved.try_receive()) ASSERT_EQ(*v, std::to_string(received++));
  EXPECT_EQ(received, 1100);

  auto [utx, urx] = sync::make_channel<int>(sync::kUnbounded);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(utx.try_send(int{i}).has_value());
  ASSERT_EQ(urx.try_receive(), 0);  // the rest are now taken, not yet handed out
  sync::Receiver<int> umoved = std::move(urx);
  // The moved-from receiver gives nothing; the values it had taken went along with the move.
  EXPECT_TRUE(urx.try_receive() == std::nullopt);
  for (int i = 1; i < 10; ++i) ASSERT_EQ(umoved.try_receive(), i);
  EXPECT_EQ(umoved.try_receive(), std::nullopt);
}

TEST(Broadcast, LostWithoutSubscribersAndLaggingSubscriberIsTold) {
  sync::BroadcastSender<int> tx(4);
  // The return value is the number of subscribers reached. With none, the value is lost and a
  // later subscriber does not see it.
  EXPECT_EQ(tx.send(1), 0u);
  auto rx = tx.subscribe();
  for (int i = 2; i <= 7; ++i) EXPECT_EQ(tx.send(i), 1u);
  auto first = rx.try_receive();
  ASSERT_TRUE(first.has_value());
  // Six values, 2 to 7, went into room for four, so 2 and 3 were pushed out. The first receive
  // reports those two as missed and continues with 4.
  EXPECT_EQ(first->missed, 2u);
  EXPECT_EQ(first->value, 4);
  for (int want : {5, 6, 7}) {
    auto item = rx.try_receive();
    ASSERT_TRUE(item.has_value());
    // The gap is reported once, then the count is back to 0.
    EXPECT_EQ(item->missed, 0u);
    EXPECT_EQ(item->value, want);
  }
  EXPECT_FALSE(rx.try_receive().has_value());
}

TEST(Broadcast, DroppedSubscriberStopsCounting) {
  sync::BroadcastSender<int> tx(256);
  int woken = 0;
  auto stays = tx.subscribe();
  {
    auto rx = tx.subscribe([&] { ++woken; });
    EXPECT_EQ(tx.receiver_count(), 2u);
    EXPECT_EQ(tx.send(1), 2u);
  }
  // One call for the send made while this subscriber existed; its callback must not run after it
  // is dropped.
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(tx.receiver_count(), 1u);
  EXPECT_EQ(tx.send(2), 1u);
  { auto gone = std::move(stays); }
  // Moving the subscriber hands over its registration, so destroying `gone` removes it and the
  // moved-from `stays` does not count.
  EXPECT_FALSE(tx.has_subscribers());
  EXPECT_EQ(tx.send(3), 0u);
}

}  // namespace
}  // namespace korvel::sync
