/*
 * Builds pane trees and weighted clusters by hand, edits them, and compares the result with the
 * short strings that describe() prints. The early tests work on single LayoutNode trees and on
 * split_ratio; the later ones on WindowLayout, whose edits change the clusters in place.
 * build_group and rebuild go the other way, turning clusters into a grid description with divider
 * targets, and apply_divider_drag uses targets of that kind to bring a dragged ratio back into the
 * layout. Each test makes its own layouts, so no state passes between them.
 */
#include "ui/layout/pane_layout.h"

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace korvel::ui::layout {
namespace {

constexpr PaneRef P(std::uint32_t session, std::uint32_t pane) { return PaneRef{session, pane}; }
LayoutNode leaf(std::uint32_t session, std::uint32_t pane) { return LayoutNode(P(session, pane)); }
// The ratio is the share of the first child, a: with r = 0.25, b gets the other 0.75.
LayoutNode vsplit(LayoutNode a, LayoutNode b, float r = 0.5F) {
  return LayoutNode(Axis::Vertical, std::move(a), std::move(b), Ratio{r});
}
LayoutNode hsplit(LayoutNode a, LayoutNode b, float r = 0.5F) {
  return LayoutNode(Axis::Horizontal, std::move(a), std::move(b), Ratio{r});
}

// "1:0" for a leaf, "V(0.5 a, b)" / "H(first 200px a, b)" for splits.
std::string describe(const LayoutNode& node) {
  // A node is either a leaf or a split. leaf() gives null for a split, which is why split() can be
  // dereferenced below without a test of its own.
  if (const auto* p = node.leaf()) return fmt::format("{}:{}", p->session, p->pane);
  const auto& s = *node.split();
  std::string size;
  if (const auto* r = std::get_if<Ratio>(&s.size)) {
    // Three significant digits keep float rounding out of the expected strings: a third prints as
    // 0.333. Differences past the third digit go unseen, so tests that need them compare the
    // numbers directly.
    size = fmt::format("{:.3g}", r->share);
  } else {
    const auto& f = std::get<Fixed>(s.size);
    size = fmt::format("{} {}px", f.first ? "first" : "second", f.pixels);
  }
  return fmt::format("{}({} {}, {})", s.axis == Axis::Vertical ? 'V' : 'H', size, describe(*s.first),
                     describe(*s.second));
}

// Clusters are joined in their stored order, so the string pins the order as well as the weights.
// A layout without clusters gives an empty string.
std::string describe(const WindowLayout& layout) {
  std::string out;
  for (const auto& c : layout.clusters) {
    if (!out.empty()) out += " | ";
    out += fmt::format("[{:.3g}] {}", c.weight, describe(c.node));
  }
  return out;
}

// A grid description holds a plain ratio for each split. A fixed pixel size has been resolved
// against an extent by this point, so no "px" form is printed here.
std::string describe(const GridDescription& d) {
  if (const auto* p = std::get_if<GridDescription::Pane>(&d.value)) return fmt::format("{}:{}", p->pane.session, p->pane.pane);
  const auto& s = std::get<GridDescription::Split>(d.value);
  return fmt::format("{}({:.3g} {}, {})", s.axis == Axis::Vertical ? 'V' : 'H', s.ratio, describe(*s.a),
                     describe(*s.b));
}

TEST(LayoutNodeTest, SplitLeafPlacesTheNewPaneByFlagAndChangesOnlyTheFirstMatchingLeaf) {
  struct Case {
    bool new_first;
    Axis axis;
    std::string expected;
  } cases[] = {
      {false, Axis::Vertical, "V(0.5 1:0, 1:1)"},
      {true, Axis::Vertical, "V(0.5 1:1, 1:0)"},
      {true, Axis::Horizontal, "H(0.5 1:1, 1:0)"},
  };
  for (const auto& c : cases) {
    LayoutNode tree = leaf(1, 0);
    EXPECT_TRUE(tree.split_leaf(P(1, 0), c.axis, c.new_first, Ratio{0.5F}, P(1, 1)));
    EXPECT_EQ(describe(tree), c.expected);
  }

  // The leaf to split sits two levels down. It turns into a split of its own while the outer 0.5
  // and 0.25 stay. Fixed{false, 120} gives the pixels to the second child, which is the new pane
  // 2:0 because new_first is false.
  LayoutNode tree = vsplit(leaf(1, 0), hsplit(leaf(1, 1), leaf(1, 2), 0.25F));
  EXPECT_TRUE(tree.split_leaf(P(1, 2), Axis::Vertical, false, Fixed{false, 120.0F}, P(2, 0)));
  EXPECT_EQ(describe(tree), "V(0.5 1:0, H(0.25 1:1, V(second 120px 1:2, 2:0)))");

  // Comparing whole nodes rather than strings shows that a failed search leaves nothing behind,
  // not even a change too small to print.
  const LayoutNode before = tree;
  EXPECT_FALSE(tree.split_leaf(P(9, 9), Axis::Vertical, true, Ratio{0.5F}, P(3, 0)));
  EXPECT_EQ(tree, before);
}

TEST(LayoutNodeTest, RemoveCollapsesTheParentAndKeepsTheSiblingsShape) {
  LayoutNode single = leaf(1, 0);
  // A lone leaf has no parent to collapse into, so remove leaves it standing and reports IsRoot.
  // That is a different answer from NotFound: the pane is here, but whoever owns the node has to
  // drop it.
  EXPECT_EQ(single.remove(P(1, 0)), RemoveOutcome::IsRoot);
  EXPECT_EQ(describe(single), "1:0");
  EXPECT_EQ(single.remove(P(1, 1)), RemoveOutcome::NotFound);

  // Removing a child puts its sibling in the place of their parent split. Without 1:0 the inner
  // split moves up with its own 0.25 and the outer 0.7 disappears; without 1:1 only the inner
  // split goes, and 1:2 takes its place under the 0.7.
  struct Case {
    PaneRef pane;
    RemoveOutcome outcome;
    std::string expected;
  } cases[] = {
      {P(1, 0), RemoveOutcome::Removed, "H(0.25 1:1, 1:2)"},
      {P(1, 1), RemoveOutcome::Removed, "V(0.7 1:0, 1:2)"},
      {P(1, 2), RemoveOutcome::Removed, "V(0.7 1:0, 1:1)"},
      {P(7, 7), RemoveOutcome::NotFound, "V(0.7 1:0, H(0.25 1:1, 1:2))"},
  };
  for (const auto& c : cases) {
    LayoutNode tree = vsplit(leaf(1, 0), hsplit(leaf(1, 1), leaf(1, 2), 0.25F), 0.7F);
    EXPECT_EQ(tree.remove(c.pane), c.outcome);
    EXPECT_EQ(describe(tree), c.expected);
  }
}

TEST(LayoutNodeTest, QueriesAndLeafPaths) {
  const LayoutNode tree = vsplit(leaf(1, 0), hsplit(leaf(1, 1), leaf(2, 0)));
  std::vector<PaneRef> panes;
  // Leaves come out depth first, the first child before the second, which is the order in which
  // describe() prints them.
  tree.collect_into(panes);
  EXPECT_EQ(panes, (std::vector<PaneRef>{P(1, 0), P(1, 1), P(2, 0)}));
  EXPECT_TRUE(tree.contains(P(2, 0)));
  EXPECT_FALSE(tree.contains(P(2, 1)));
  // The argument lists the hidden panes, not the visible ones. An empty set therefore hides
  // nothing, and the answer turns false once every leaf of the tree is listed.
  EXPECT_TRUE(tree.any_visible({}));
  EXPECT_TRUE(tree.any_visible({P(1, 0), P(1, 1)}));
  EXPECT_FALSE(tree.any_visible({P(1, 0), P(1, 1), P(2, 0)}));

  // The 9 stands for steps gathered earlier. A hit appends to them: 1 for the second child of the
  // root, then 1 again for the second child of the inner split.
  Path path{9};
  EXPECT_TRUE(find_leaf_path(tree, P(2, 0), path));
  EXPECT_EQ(path, (Path{9, 1, 1}));
  path = {9};
  EXPECT_FALSE(find_leaf_path(tree, P(5, 5), path));
  // A failed search has to take back the steps it tried, or a caller reusing the path would go on
  // from a wrong place.
  EXPECT_EQ(path, (Path{9}));

  // Copies are deep: editing one leaves the other alone.
  LayoutNode copy = tree;
  ASSERT_TRUE(copy.split_leaf(P(1, 0), Axis::Horizontal, true, Ratio{0.5F}, P(3, 0)));
  EXPECT_EQ(describe(tree), "V(0.5 1:0, H(0.5 1:1, 2:0))");
}

TEST(SplitRatioTest, FixedSidesKeepFiftyPixelsAndSmallExtentsHalve) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  // The expected value is the first side's share, whichever side is fixed: 200 pixels of 1000 give
  // 0.202 for the first side, and 1 - 0.202 = 0.798 when the second is fixed. Limits keep 50
  // pixels on both sides, so 10 of 400 becomes 50 / 400 = 0.125 and 5000 becomes 350 / 400 =
  // 0.875. An extent of 100 has no room beyond the two minimums and is halved, as are zero,
  // infinite and NaN extents.
  struct Case {
    SplitSize size;
    float extent;
    float expected;
  } cases[] = {
      {Ratio{0.3F}, 1000.0F, 0.3F},
      {Fixed{true, 200.0F}, 1000.0F, 0.202F},
      {Fixed{false, 200.0F}, 1000.0F, 0.798F},
      {Fixed{true, 200.0F}, 100.0F, 0.5F},
      {Fixed{true, 200.0F}, 0.0F, 0.5F},
      {Fixed{true, 200.0F}, inf, 0.5F},
      {Fixed{true, 200.0F}, nan, 0.5F},
      {Fixed{true, 10.0F}, 400.0F, 0.125F},
      {Fixed{true, 5000.0F}, 400.0F, 0.875F},
      {Fixed{false, -30.0F}, 400.0F, 0.875F},
      // A size that is no number must not reach the grid.
      {Fixed{true, nan}, 400.0F, 0.5F},
      {Fixed{true, inf}, 400.0F, 0.875F},
  };
  for (const auto& c : cases) {
    // EXPECT_NEAR fails when the difference is NaN, so a NaN that slipped through split_ratio
    // would be caught here too.
    EXPECT_NEAR(split_ratio(c.size, c.extent), c.expected, 1e-5) << c.extent;
  }
}

TEST(WindowLayoutTest, PushClusterUsesTheMeanWeight) {
  WindowLayout layout;
  // With no clusters there is no mean to take, and the first one gets weight 1.
  layout.push_cluster(P(1, 0));
  EXPECT_FLOAT_EQ(layout.clusters[0].weight, 1.0F);
  layout.clusters[0].weight = 3.0F;
  // Inserting at the front leaves weights 1 and 3, whose mean is 2. The new cluster gets that
  // weight and goes to the end.
  layout.clusters.insert(layout.clusters.begin(), Cluster{leaf(2, 0), 1.0F});
  layout.push_cluster(P(3, 0));
  EXPECT_EQ(describe(layout), "[1] 2:0 | [3] 1:0 | [2] 3:0");
}

TEST(WindowLayoutTest, WrapAllFoldsClustersInProportion) {
  WindowLayout layout;
  layout.clusters.push_back({leaf(1, 0), 1.0F});
  layout.clusters.push_back({leaf(2, 0), 1.0F});
  layout.clusters.push_back({leaf(3, 0), 2.0F});
  // wrap_all edits in place, so the second direction needs a copy taken before the first call.
  WindowLayout below = layout;

  layout.wrap_all(true, P(4, 0));
  // Folding nests to the right, each share being taken from the weights still left: 1 / (1 + 1 +
  // 2) = 0.25 for 1:0, then 1 / (1 + 2) = 0.333 for 2:0. The flag puts the new pane first, and the
  // single remaining cluster has weight 1.
  EXPECT_EQ(describe(layout), "[1] H(0.5 4:0, V(0.25 1:0, V(0.333 2:0, 3:0)))");
  below.wrap_all(false, P(4, 0));
  EXPECT_EQ(describe(below), "[1] H(0.5 V(0.25 1:0, V(0.333 2:0, 3:0)), 4:0)");

  WindowLayout empty;
  // There is nothing to wrap, so the pane becomes a cluster by itself, without a split.
  empty.wrap_all(true, P(4, 0));
  EXPECT_EQ(describe(empty), "[1] 4:0");

  // Weights that add up to zero give no proportion, and 0 / 0 would put a NaN in the tree. An even
  // 0.5 is expected instead.
  WindowLayout zero;
  zero.clusters.push_back({leaf(1, 0), 0.0F});
  zero.clusters.push_back({leaf(2, 0), 0.0F});
  zero.wrap_all(false, P(4, 0));
  EXPECT_EQ(describe(zero), "[1] H(0.5 V(0.5 1:0, 2:0), 4:0)");
}

TEST(WindowLayoutTest, SwapExchangesLeavesAnywhereOrNothing) {
  auto make = [] {
    WindowLayout layout;
    layout.clusters.push_back({vsplit(leaf(1, 0), leaf(1, 1), 0.3F), 1.0F});
    layout.clusters.push_back({hsplit(leaf(2, 0), leaf(2, 1)), 2.0F});
    return layout;
  };
  // Only the pane references trade places; ratios, axes and weights stay with their positions,
  // even across clusters. If one of the two panes is missing, the other must stay too, since
  // replacing just one side would lose 1:1 and show a pane that was not in the layout.
  struct Case {
    PaneRef a;
    PaneRef b;
    std::string expected;
  } cases[] = {
      {P(1, 0), P(1, 1), "[1] V(0.3 1:1, 1:0) | [2] H(0.5 2:0, 2:1)"},
      {P(1, 1), P(2, 0), "[1] V(0.3 1:0, 2:0) | [2] H(0.5 1:1, 2:1)"},
      {P(1, 1), P(1, 1), "[1] V(0.3 1:0, 1:1) | [2] H(0.5 2:0, 2:1)"},
      {P(1, 1), P(9, 9), "[1] V(0.3 1:0, 1:1) | [2] H(0.5 2:0, 2:1)"},
  };
  for (const auto& c : cases) {
    WindowLayout layout = make();
    layout.swap(c.a, c.b);
    EXPECT_EQ(describe(layout), c.expected);
  }
  WindowLayout empty;
  empty.swap(P(1, 0), P(1, 1));
  EXPECT_TRUE(empty.clusters.empty());
}

TEST(WindowLayoutTest, BuildGroupClampsClusterSharesAndSizesChildren) {
  WindowLayout layout;
  layout.clusters.push_back({leaf(1, 0), 1.0F});
  layout.clusters.push_back({leaf(2, 0), 99.0F});
  // The last argument here is the sum of the two weights. Cluster 0 would get 1 / 100 = 0.01 of
  // the width, which is raised to 0.05 so that it does not shrink to a sliver.
  auto built = layout.build_group({0, 1}, 1000.0F, 500.0F, 100.0F);
  ASSERT_TRUE(built);
  EXPECT_EQ(describe(built->description), "V(0.05 1:0, 2:0)");
  // Next to the description comes a parallel tree that names what each divider moves. For a
  // divider between clusters, that is the index of the cluster before it.
  ASSERT_TRUE(std::holds_alternative<BuiltNode::Group>(built->built.value));
  EXPECT_EQ(std::get<BuiltNode::Group>(built->built.value).cluster, 0U);

  // A total of zero cannot be divided by, so the two sides get half each.
  built = layout.build_group({0, 1}, 1000.0F, 500.0F, 0.0F);
  ASSERT_TRUE(built);
  EXPECT_EQ(describe(built->description), "V(0.5 1:0, 2:0)");

  // No clusters listed means no grid, and the empty result has to be checked before use.
  EXPECT_FALSE(layout.build_group({}, 1000.0F, 500.0F, 100.0F));

  // A fixed split inside a cluster sees the cluster's width less the divider.
  WindowLayout fixed;
  fixed.clusters.push_back({leaf(1, 0), 1.0F});
  fixed.clusters.push_back({LayoutNode(Axis::Vertical, leaf(2, 0), leaf(2, 1), Fixed{true, 200.0F}), 1.0F});
  // Cluster 1 gets half of 2004 pixels, less the divider. Its fixed 200 pixels are then measured
  // against about 1000, not the full width, which would give a share near 0.1.
  built = fixed.build_group({0, 1}, 2004.0F, 500.0F, 2.0F);
  ASSERT_TRUE(built);
  EXPECT_EQ(describe(built->description), "V(0.5 1:0, V(0.202 2:0, 2:1))");
}

TEST(WindowLayoutTest, HiddenPanesCollapseSplitsButKeepTheirPathSteps) {
  WindowLayout layout;
  // V(H(1:0, V(1:1, 1:2)), 1:3) with 1:3 hidden.
  layout.clusters.push_back({vsplit(hsplit(leaf(1, 0), vsplit(leaf(1, 1), leaf(1, 2))), leaf(1, 3)), 1.0F});
  const HiddenSet hidden{P(1, 3)};
  // build uses this path as scratch space while it descends and must hand it back as it was, which
  // is checked below. The later calls pass the same object and rely on that.
  Path path;
  auto built = layout.clusters[0].node.build(0, path, hidden, 800.0F, 600.0F);
  ASSERT_TRUE(built);
  EXPECT_TRUE(path.empty());
  EXPECT_EQ(describe(built->description), "H(0.5 1:0, V(0.5 1:1, 1:2))");
  // The outermost split of the description is not the root of the layout: with 1:3 hidden, the
  // root split is skipped. Its step 0 still belongs to the path, because a later drag looks the
  // split up in the full tree, where 1:3 still has its place.
  const auto& outer = std::get<BuiltNode::Split>(built->built.value);
  EXPECT_EQ(outer.path, (Path{0}));
  EXPECT_EQ(std::get<BuiltNode::Split>(outer.second->value).path, (Path{0, 1}));

  // When every leaf is hidden, no node is left to stand for the tree, so the result is empty.
  EXPECT_FALSE(layout.clusters[0].node.build(0, path, HiddenSet{P(1, 0), P(1, 1), P(1, 2), P(1, 3)}, 800.0F, 600.0F));
  // The second variant shows everything.
  auto all = layout.clusters[0].node.build(0, path, 800.0F, 600.0F);
  ASSERT_TRUE(all);
  EXPECT_EQ(describe(all->description), "V(0.5 H(0.5 1:0, V(0.5 1:1, 1:2)), 1:3)");
}

TEST(WindowLayoutTest, RebuildMapsEverySplitIdToItsLayoutPlace) {
  WindowLayout layout;
  layout.clusters.push_back({leaf(1, 0), 1.0F});
  layout.clusters.push_back({LayoutNode(Axis::Horizontal, leaf(2, 0), leaf(2, 1), Fixed{false, 100.0F}), 1.0F});
  layout.clusters.push_back({leaf(3, 0), 2.0F});

  // The counter goes in and comes back: the three dividers take 10, 11 and 12, and 13 is the next
  // free id. An empty path in NodeTarget{1, {}} means the root split of cluster 1.
  SplitId next = 10;
  auto grid = layout.rebuild({}, false, 1200.0F, 800.0F, next);
  ASSERT_TRUE(grid);
  // Group(0) -> [cluster 0, Group(1) -> [Node(1, root), cluster 2]]
  const SplitTargetMap expected{
      {10, GroupTarget{0}}, {11, GroupTarget{1}}, {12, NodeTarget{1, {}}}};
  EXPECT_EQ(grid->targets, expected);
  EXPECT_EQ(next, 13U);

  // Hiding cluster 1 leaves it out, and its group divider with it.
  next = 1;
  grid = layout.rebuild({P(2, 0), P(2, 1)}, false, 1200.0F, 800.0F, next);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->targets, (SplitTargetMap{{1, GroupTarget{0}}}));
  const auto& root = std::get<GridTree::Split>(grid->tree.value);
  // Only visible clusters share the width: 1 / (1 + 2) is a third. Counting the hidden cluster's
  // weight would give 1 / 4.
  EXPECT_NEAR(root.ratio, 1.0F / 3.0F, 1e-6);

  // With the menu open, or with every pane hidden, all panes are shown.
  const HiddenSet everything{P(1, 0), P(2, 0), P(2, 1), P(3, 0)};
  for (bool menu_open : {true, false}) {
    next = 1;
    // If the open menu did not override the hidden set, hiding 2:0 would collapse the split in
    // cluster 1 and leave two targets. Three targets show that no pane was left out.
    grid = layout.rebuild(menu_open ? HiddenSet{P(2, 0)} : everything, menu_open, 1200.0F, 800.0F, next);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->targets.size(), 3U);
  }

  WindowLayout empty;
  EXPECT_FALSE(empty.rebuild({}, false, 100.0F, 100.0F, next));
}

TEST(WindowLayoutTest, DividerDragsWriteBackIntoTheLayout) {
  WindowLayout layout;
  layout.clusters.push_back({leaf(1, 0), 1.0F});
  layout.clusters.push_back({LayoutNode(Axis::Vertical, leaf(2, 0), leaf(2, 1), Fixed{true, 200.0F}), 1.0F});
  layout.clusters.push_back({leaf(3, 0), 2.0F});

  // A drag replaces the fixed 200 pixels with a ratio, so from then on this split scales with its
  // cluster.
  layout.apply_divider_drag(NodeTarget{1, {}}, 0.4F);
  EXPECT_EQ(describe(layout.clusters[1].node), "V(0.4 2:0, 2:1)");

  // The divider after cluster 0 splits the total weight of 4 in half. Cluster 0 takes 0.5 * 4 = 2,
  // and the other 2 are shared by the clusters behind it in their old proportion of 1 to 2, giving
  // 2/3 and 4/3. The total stays 4.
  layout.apply_divider_drag(GroupTarget{0}, 0.5F);
  ASSERT_EQ(layout.clusters.size(), 3U);
  EXPECT_NEAR(layout.clusters[0].weight, 2.0F, 1e-5);
  EXPECT_NEAR(layout.clusters[1].weight, 2.0F / 3.0F, 1e-5);
  EXPECT_NEAR(layout.clusters[2].weight, 4.0F / 3.0F, 1e-5);

  // Stale targets change nothing.
  const std::string before = describe(layout);
  // In turn: a path that ends at a leaf, a cluster that does not exist, a cluster without a split,
  // the last cluster, which has no divider after it, and an index past the end.
  for (const SplitTarget& stale : {SplitTarget{NodeTarget{1, {0}}}, SplitTarget{NodeTarget{7, {}}},
                                   SplitTarget{NodeTarget{0, {}}}, SplitTarget{GroupTarget{2}},
                                   SplitTarget{GroupTarget{9}}}) {
    layout.apply_divider_drag(stale, 0.9F);
    EXPECT_EQ(describe(layout), before);
  }
}

TEST(WindowLayoutTest, DroppingAPaneRearrangesTheLayout) {
  // Start: [1] V(0.5 1:0, 1:1) | [3] 2:0
  auto make = [] {
    WindowLayout layout;
    layout.clusters.push_back({vsplit(leaf(1, 0), leaf(1, 1)), 1.0F});
    layout.clusters.push_back({leaf(2, 0), 3.0F});
    return layout;
  };
  // A dropped pane leaves its old place first, and what remains decides the new weights. For
  // "target gone", 1:1 leaves clusters of 1 and 3 and is appended with their mean, 2. For "outer
  // left alone", 2:0 takes its cluster of 3 with it, so the mean is 1. For "outer bottom", 1:1 and
  // 2:0 are folded at 1 / (1 + 3) = 0.25. Dropping a pane on itself must change nothing, since
  // removing it first would lose the target.
  struct Case {
    const char* name;
    PaneRef pane;
    DropTarget where;
    std::string expected;
  } cases[] = {
      {"centre swaps", P(1, 1), DropOnPane{P(2, 0), DropEdge::Centre}, "[1] V(0.5 1:0, 2:0) | [3] 1:1"},
      {"top", P(1, 1), DropOnPane{P(2, 0), DropEdge::Top}, "[1] 1:0 | [3] H(0.5 1:1, 2:0)"},
      {"left", P(1, 1), DropOnPane{P(2, 0), DropEdge::Left}, "[1] 1:0 | [3] V(0.5 1:1, 2:0)"},
      {"right", P(2, 0), DropOnPane{P(1, 0), DropEdge::Right}, "[1] V(0.5 V(0.5 1:0, 2:0), 1:1)"},
      {"bottom", P(2, 0), DropOnPane{P(1, 1), DropEdge::Bottom}, "[1] V(0.5 1:0, H(0.5 1:1, 2:0))"},
      {"on itself", P(1, 1), DropOnPane{P(1, 1), DropEdge::Left}, "[1] V(0.5 1:0, 1:1) | [3] 2:0"},
      {"target gone", P(1, 1), DropOnPane{P(9, 0), DropEdge::Left}, "[1] 1:0 | [3] 2:0 | [2] 1:1"},
      {"outer left", P(1, 1), DropOnOuterEdge{DropEdge::Left}, "[2] 1:1 | [1] 1:0 | [3] 2:0"},
      {"outer left alone", P(2, 0), DropOnOuterEdge{DropEdge::Left}, "[1] 2:0 | [1] V(0.5 1:0, 1:1)"},
      {"outer right", P(1, 0), DropOnOuterEdge{DropEdge::Right}, "[1] 1:1 | [3] 2:0 | [2] 1:0"},
      {"outer top", P(2, 0), DropOnOuterEdge{DropEdge::Top}, "[1] H(0.5 2:0, V(0.5 1:0, 1:1))"},
      {"outer bottom", P(1, 0), DropOnOuterEdge{DropEdge::Bottom}, "[1] H(0.5 V(0.25 1:1, 2:0), 1:0)"},
  };
  for (const auto& c : cases) {
    WindowLayout layout = make();
    layout.drop_pane(c.pane, c.where);
    EXPECT_EQ(describe(layout), c.expected) << c.name;
  }
}

TEST(WindowLayoutTest, ScriptPanesOpenBesideTheirTargetOrTheMainPane) {
  // Left and Above put the new pane first, Right and Below second, and a pixel size always belongs
  // to the new pane, hence "first 80px" but "second 150px". Without pixels the split is even. The
  // last row names 1:9, which is not in the layout, so the pane opens beside 1:0, the main pane of
  // that session.
  struct Case {
    PaneRef target;
    OpenDirection direction;
    std::optional<float> pixels;
    std::string expected;
  } cases[] = {
      {P(1, 1), OpenDirection::Left, std::nullopt, "[1] V(0.5 1:0, V(0.5 1:5, 1:1)) | [1] 2:0"},
      {P(1, 1), OpenDirection::Below, 150.0F, "[1] V(0.5 1:0, H(second 150px 1:1, 1:5)) | [1] 2:0"},
      {P(1, 1), OpenDirection::Above, 80.0F, "[1] V(0.5 1:0, H(first 80px 1:5, 1:1)) | [1] 2:0"},
      {P(1, 9), OpenDirection::Right, std::nullopt, "[1] V(0.5 V(0.5 1:0, 1:5), 1:1) | [1] 2:0"},
  };
  for (const auto& c : cases) {
    WindowLayout layout;
    layout.clusters.push_back({vsplit(leaf(1, 0), leaf(1, 1)), 1.0F});
    layout.clusters.push_back({leaf(2, 0), 1.0F});
    layout.open_pane_beside(P(1, 5), c.target, c.direction, c.pixels);
    EXPECT_EQ(describe(layout), c.expected);
  }
  // Neither the target nor the session's main pane is in the window.
  WindowLayout other;
  other.clusters.push_back({leaf(2, 0), 1.0F});
  // With nothing to open beside, the direction plays no part: the pane becomes a new cluster at
  // the end, with the mean weight.
  other.open_pane_beside(P(1, 5), P(1, 1), OpenDirection::Left, std::nullopt);
  EXPECT_EQ(describe(other), "[1] 2:0 | [1] 1:5");
}

TEST(WindowLayoutTest, RemovingPanesCollapsesSplitsAndDropsEmptyClusters) {
  WindowLayout layout;
  layout.clusters.push_back({vsplit(leaf(1, 0), leaf(1, 1)), 1.0F});
  layout.clusters.push_back({leaf(2, 0), 1.0F});
  HiddenSet hidden{P(2, 0), P(1, 0)};
  // 2:0 is the whole of its cluster, so the cluster goes with it. The pane is also taken out of
  // the hidden set, which would otherwise keep an entry for a pane that no longer exists; the
  // entry for 1:0 stays.
  layout.remove_pane(P(2, 0), hidden);
  EXPECT_EQ(describe(layout), "[1] V(0.5 1:0, 1:1)");
  EXPECT_EQ(hidden, (HiddenSet{P(1, 0)}));
  layout.remove_pane(P(1, 0), hidden);
  EXPECT_EQ(describe(layout), "[1] 1:1");
  // 1:1 is not in the hidden set, which is no error. Removing the last pane leaves a layout
  // without clusters.
  layout.remove_pane(P(1, 1), hidden);
  EXPECT_TRUE(layout.clusters.empty());
  EXPECT_TRUE(hidden.empty());
}

}  // namespace
}  // namespace korvel::ui::layout
