// The persistent room-number table: map and multimap edits against plain
// containers, through growth and the bulk paths, with every earlier copy
// still reading as it did.

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cloud/mapper/number_table.h"

namespace korvel::mapper {
namespace {

using Table = NumberTable<std::uint64_t>;
using Model = std::map<map::RoomNumber, std::vector<std::uint64_t>>;

// Each number's entries in the order they came, and the size.
void expect_holds(const Table& table, const Model& model) {
  std::size_t entries = 0;
  for (const auto& [n, values] : model) {
    std::vector<std::uint64_t> found;
    table.for_each_of(n, [&](std::uint64_t v) { found.push_back(v); });
    EXPECT_EQ(found, values) << "number " << n;
    EXPECT_EQ(table.contains(n), !values.empty()) << "number " << n;
    entries += values.size();
  }
  EXPECT_EQ(table.size(), entries);
  std::size_t walked = 0;
  for (const auto& [n, v] : table) {
    const auto it = model.find(n);
    ASSERT_NE(it, model.end()) << n;
    EXPECT_NE(std::ranges::find(it->second, v), it->second.end()) << n;
    ++walked;
  }
  EXPECT_EQ(walked, entries);
}

TEST(NumberTableTest, EditsMatchPlainContainersAndLeaveEarlierCopiesAlone) {
  std::mt19937 rng(11);
  Table table;
  Model model;
  std::vector<std::pair<Table, Model>> copies;
  std::uint64_t next = 0;
  for (int round = 0; round < 3000; ++round) {
    // Numbers from a range that grows, so the table rehashes on the way.
    const auto n = static_cast<map::RoomNumber>(rng() % (50 + round * 2)) - 20;
    switch (rng() % 6) {
      case 0:
        // As a map: only where the number has one entry at most.
        if (model[n].size() > 1) break;
        table.insert_or_assign(n, next);
        model[n] = {next++};
        break;
      case 1:
        EXPECT_EQ(table.erase(n), model[n].size());
        model[n].clear();
        break;
      case 2: {
        auto& held = model[n];
        const bool there = !held.empty();
        const std::uint64_t v = there ? held[rng() % held.size()] : next;
        EXPECT_EQ(table.remove_entry(n, v), there);
        if (there) held.erase(std::ranges::find(held, v));
        break;
      }
      case 3: {
        // Several numbers at once, some entries taken out first.
        std::vector<std::pair<map::RoomNumber, std::uint64_t>> out;
        std::vector<std::pair<map::RoomNumber, std::uint64_t>> in;
        const std::uint64_t first_new = next;
        for (int k = 0; k < 4; ++k) {
          const auto m = static_cast<map::RoomNumber>(rng() % (50 + round * 2)) - 20;
          if (!model[m].empty() && model[m].front() < first_new && rng() % 2 == 0) {
            out.emplace_back(m, model[m].front());
            model[m].erase(model[m].begin());
          }
          in.emplace_back(m, next);
          model[m].push_back(next++);
        }
        EXPECT_TRUE(table.replace_entries(out, in));
        break;
      }
      case 4:
        if (round % 200 == 0) {
          std::vector<std::pair<map::RoomNumber, std::uint64_t>> in;
          for (int k = 0; k < 300; ++k) {
            const auto m = static_cast<map::RoomNumber>(rng() % 5000);
            in.emplace_back(m, next);
            model[m].push_back(next++);
          }
          table.add_all(in);
        }
        break;
      default:
        table.add(n, next);
        model[n].push_back(next++);
        break;
    }
    if (round % 250 == 0) copies.emplace_back(table, model);
  }
  expect_holds(table, model);
  for (const auto& [copy, then] : copies) expect_holds(copy, then);
}

// What an edited copy does not share with its original is exactly the
// buckets its edits touched, whatever it shares page by page; a copy laid
// out anew (grown past its buckets) is told apart.
TEST(NumberTableTest, AnEditedCopyShowsOnlyTheBucketsItsEditsTouched) {
  Table original;
  for (map::RoomNumber n = 1; n <= 2000; ++n) original.insert_or_assign(n, n);
  const auto unshared = [&](const Table& copy) {
    std::vector<std::uint64_t> seen;
    const bool laid_alike = original.all_unshared_buckets(copy, [&](const Table::Bucket* mine, const Table::Bucket* theirs) {
      for (const auto* bucket : {mine, theirs}) {
        if (bucket == nullptr) continue;
        for (const auto& [n, v] : *bucket) seen.push_back(v);
      }
      return true;
    });
    std::ranges::sort(seen);
    return laid_alike ? std::optional(seen) : std::nullopt;
  };
  EXPECT_EQ(unshared(original), std::vector<std::uint64_t>{}) << "itself";
  Table one = original;
  one.insert_or_assign(700, 7000);
  const std::optional<std::vector<std::uint64_t>> touched = unshared(one);
  ASSERT_TRUE(touched);
  EXPECT_TRUE(std::ranges::binary_search(*touched, 700U)) << "the old entry, beside";
  EXPECT_TRUE(std::ranges::binary_search(*touched, 7000U)) << "the new one";
  EXPECT_LT(touched->size(), original.size() / 4) << "one bucket of each, not the table";
  Table grown = original;
  for (map::RoomNumber n = 2001; n <= 20000; ++n) grown.insert_or_assign(n, n);
  EXPECT_FALSE(unshared(grown)) << "rehashed";
  EXPECT_FALSE(original.all_unshared_buckets(one, [](const auto*, const auto*) { return false; }))
      << "a visit that says no";
}

}  // namespace
}  // namespace korvel::mapper
