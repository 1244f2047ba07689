// The persistent hash bag under the atlas indexes: edits in batches against
// a plain multimap, with every earlier version still reading as it did.

#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/mapper/hashed_bag.h"

namespace korvel::mapper {
namespace {

struct Item {
  std::uint64_t hash = 0;
  int value = 0;
  bool operator==(const Item&) const = default;
};

using Model = std::map<std::uint64_t, std::vector<Item>>;

std::vector<Item> held(std::span<const Item> slot) { return {slot.begin(), slot.end()}; }

// Hashes that share slots (equal top bits, different low bits), share
// every level but the last, or lie far apart.
std::uint64_t hash_for(std::mt19937& rng) {
  static const std::uint64_t kNear[] = {0x0000'0000'0000'0000ULL, 0x0000'1000'0000'0000ULL,
                                        0x0000'4000'0000'0000ULL, 0xFFFF'C000'0000'0000ULL};
  const std::uint64_t base = kNear[rng() % 4];
  switch (rng() % 3) {
    case 0: return base | (rng() % 8);                           // one slot
    case 1: return base | (std::uint64_t{rng() % 8} << 46);      // neighbouring slots
    default: return (std::uint64_t{rng()} << 32) | rng();        // anywhere
  }
}

// What the bag holds for each hash the model knows, in the model's order.
void expect_holds(const HashedBag<Item>& bag, const Model& model, const std::vector<std::uint64_t>& hashes) {
  for (const std::uint64_t h : hashes) {
    std::vector<Item> found;
    for (const Item& i : bag.slot(h)) {
      if (i.hash == h) found.push_back(i);
    }
    const auto it = model.find(h);
    EXPECT_EQ(found, it == model.end() ? std::vector<Item>{} : it->second) << std::hex << h;
  }
}

TEST(HashedBagTest, EditsInBatchesMatchAMultimapAndLeaveEarlierVersionsAlone) {
  std::mt19937 rng(7);
  HashedBag<Item> bag;
  Model model;
  std::vector<std::uint64_t> hashes;
  std::vector<std::pair<HashedBag<Item>, Model>> versions;
  int next = 0;
  for (int round = 0; round < 300; ++round) {
    HashedBag<Item>::Editor ed(bag);
    // Mostly an edit's few slots; now and then a batch as large as a whole
    // atlas's first build, past what an editor finds by scanning.
    const int edits = round % 10 == 9 ? 200 + static_cast<int>(rng() % 200) : 1 + static_cast<int>(rng() % 12);
    for (int e = 0; e < edits; ++e) {
      const bool remove = !hashes.empty() && rng() % 3 == 0;
      if (remove) {
        const std::uint64_t h = hashes[rng() % hashes.size()];
        auto& held = model[h];
        if (held.empty()) continue;
        const int value = held[rng() % held.size()].value;
        std::erase_if(ed.slot(h), [&](const Item& i) { return i.hash == h && i.value == value; });
        std::erase_if(held, [&](const Item& i) { return i.value == value; });
        if (held.empty()) model.erase(h);
      } else {
        const std::uint64_t h = hash_for(rng);
        hashes.push_back(h);
        ed.slot(h).push_back(Item{h, next});
        model[h].push_back(Item{h, next});
        ++next;
      }
    }
    bag = std::move(ed).commit();
    if (round % 25 == 0) versions.emplace_back(bag, model);
  }
  expect_holds(bag, model, hashes);
  for (const auto& [held, then] : versions) expect_holds(held, then, hashes);
}

TEST(HashedBagTest, EmptiedSlotsReadEmptyAndAnUntouchedEditorKeepsTheBag) {
  HashedBag<Item> bag;
  const std::uint64_t a = 0x1234'5600'0000'0001ULL;
  const std::uint64_t b = 0x1234'5600'0000'0002ULL;  // a's slot
  const std::uint64_t c = 0x8000'0000'0000'0000ULL;
  {
    HashedBag<Item>::Editor ed(bag);
    ed.slot(a).push_back(Item{a, 1});
    ed.slot(b).push_back(Item{b, 2});
    ed.slot(c).push_back(Item{c, 3});
    bag = std::move(ed).commit();
  }
  EXPECT_EQ(bag.slot(a).size(), 2U);
  const HashedBag<Item> before = bag;
  {
    HashedBag<Item>::Editor ed(bag);
    ed.slot(a).clear();
    bag = std::move(ed).commit();
  }
  EXPECT_TRUE(bag.slot(a).empty());
  EXPECT_TRUE(bag.slot(b).empty());
  EXPECT_EQ(held(bag.slot(c)), (std::vector<Item>{{c, 3}}));
  EXPECT_EQ(before.slot(b).size(), 2U);
  HashedBag<Item>::Editor untouched(bag);
  EXPECT_EQ(held(std::move(untouched).commit().slot(c)), held(bag.slot(c)));
}

// A bag built at once holds, slot by slot and in order, what an editor
// gives for the same insertions, each put before the first entry its test
// picks; one that was counted more often than it was added holds only what
// came, and the edits of a built bag leave it as it was.
TEST(HashedBagTest, ABagBuiltAtOnceHoldsWhatAnEditorBuildsFromTheSameInsertions) {
  std::mt19937 rng(11);
  struct Put {
    std::uint64_t hash;
    Item item;
    // Goes before the first entry of its slot with an odd value.
    bool before_odd;
  };
  std::vector<Put> puts;
  std::vector<std::uint64_t> hashes;
  for (int i = 0; i < 5000; ++i) {
    const std::uint64_t h = hashes.empty() || rng() % 4 != 0 ? hash_for(rng) : hashes[rng() % hashes.size()];
    hashes.push_back(h);
    puts.push_back(Put{h, Item{h, i}, rng() % 3 == 0});
  }
  const auto test_of = [](const Put& p) {
    return [before = p.before_odd](const Item& e) { return before && e.value % 2 != 0; };
  };
  const HashedBag<Item> empty;
  HashedBag<Item>::Editor ed(empty);
  HashedBag<Item>::Builder builder;
  for (const Put& p : puts) builder.count(p.hash);
  // Counted and never added: its slot holds only what did come.
  builder.count(puts.front().hash);
  builder.count(0x5555'0000'0000'0000ULL);
  for (const Put& p : puts) {
    std::vector<Item>& slot = ed.slot(p.hash);
    slot.insert(std::ranges::find_if(slot, test_of(p)), p.item);
    builder.add(p.hash, p.item, test_of(p));
  }
  const HashedBag<Item> edited = std::move(ed).commit();
  const HashedBag<Item> built = std::move(builder).finish();
  for (const std::uint64_t h : hashes) EXPECT_EQ(held(built.slot(h)), held(edited.slot(h))) << std::hex << h;
  EXPECT_TRUE(built.slot(0x5555'0000'0000'0000ULL).empty());

  HashedBag<Item>::Editor after(built);
  after.slot(puts[7].hash).clear();
  after.slot(0x5555'0000'0000'0000ULL).push_back(Item{0x5555'0000'0000'0000ULL, -1});
  const HashedBag<Item> changed = std::move(after).commit();
  EXPECT_TRUE(changed.slot(puts[7].hash).empty());
  EXPECT_EQ(changed.slot(0x5555'0000'0000'0000ULL).size(), 1U);
  for (const std::uint64_t h : hashes) {
    if ((h >> 46) != (puts[7].hash >> 46)) {
      EXPECT_EQ(held(changed.slot(h)), held(edited.slot(h))) << std::hex << h;
    }
    EXPECT_EQ(held(built.slot(h)), held(edited.slot(h))) << std::hex << h;
  }
}

}  // namespace
}  // namespace korvel::mapper
