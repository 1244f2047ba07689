/*
 * Keeps the panes of a window as a row of weighted clusters, each a binary tree of splits, and
 * turns that row into a grid with a ratio for each divider. Editing calls change the trees and
 * weights; rebuild then reads them, leaves out hidden panes, and yields the grid along with a map
 * from each split id to the place in the layout that set its ratio. A divider drag comes back
 * through that map to apply_divider_drag, which writes the new ratio into a split or into the
 * cluster weights. Targets name clusters by index and nodes by path, so they fit only the layout
 * they were built from, and a structural edit calls for a new rebuild before the next drag.
 */
#include "ui/layout/pane_layout.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

namespace korvel::ui::layout {

namespace {

// Room taken by each side of a divider, in logical pixels.
constexpr float kDividerHalf = 2.0F;
// Each side of a fixed split keeps at least this much of the extent.
constexpr float kFixedMinimum = 50.0F;
// Below this extent a fixed split simply halves.
constexpr float kFixedSmallExtent = 100.0F;
// These limits apply to the dividers between clusters and keep a very light or heavy cluster from
// vanishing or filling the window: a weight of 1 in a total of 100 gets a ratio of 0.05, not 0.01.
constexpr float kGroupMinRatio = 0.05F;
constexpr float kGroupMaxRatio = 0.95F;

float shrink(float extent, float share) { return std::max(extent * share - kDividerHalf, 0.0F); }

// The descriptions and built nodes are recursive types, so their children have to live on the heap
// behind an owning pointer.
std::unique_ptr<GridDescription> boxed(GridDescription d) {
  return std::make_unique<GridDescription>(std::move(d));
}
std::unique_ptr<BuiltNode> boxed(BuiltNode n) { return std::make_unique<BuiltNode>(std::move(n)); }

}  // namespace

LayoutNode::LayoutNode(Axis axis, LayoutNode first, LayoutNode second, SplitSize size)
    : value_(Split{axis, std::make_unique<LayoutNode>(std::move(first)),
                   std::make_unique<LayoutNode>(std::move(second)), size}) {}

// A deep copy: each child is cloned, so the two trees share no nodes and one can be edited without
// touching the other. The variant starts as an empty PaneRef only so that it holds something
// before the real value is assigned.
LayoutNode::LayoutNode(const LayoutNode& other) : value_(PaneRef{}) {
  if (const auto* pane = other.leaf()) {
    value_ = *pane;
  } else {
    const Split& s = *other.split();
    value_ = Split{s.axis, std::make_unique<LayoutNode>(*s.first), std::make_unique<LayoutNode>(*s.second), s.size};
  }
}

LayoutNode& LayoutNode::operator=(const LayoutNode& other) {
  if (this != &other) {
    // Copying in full before the old value goes makes it possible to assign a node from one of its
    // own descendants, which would otherwise be destroyed halfway through.
    LayoutNode copy(other);
    *this = std::move(copy);
  }
  return *this;
}

bool operator==(const LayoutNode& a, const LayoutNode& b) {
  if (a.is_leaf() != b.is_leaf()) return false;
  if (a.is_leaf()) return *a.leaf() == *b.leaf();
  const auto& x = *a.split();
  const auto& y = *b.split();
  // Sizes are part of equality, so two trees with the same panes but a moved divider differ, and a
  // Fixed size never equals a Ratio even where both would give the same extents.
  return x.axis == y.axis && x.size == y.size && *x.first == *y.first && *x.second == *y.second;
}

bool LayoutNode::contains(PaneRef pane) const {
  if (const auto* p = leaf()) return *p == pane;
  return split()->first->contains(pane) || split()->second->contains(pane);
}

// Appends the panes in tree order, first side before second, and does not clear the vector, which
// lets one vector gather several trees.
void LayoutNode::collect_into(std::vector<PaneRef>& out) const {
  if (const auto* p = leaf()) {
    out.push_back(*p);
    return;
  }
  split()->first->collect_into(out);
  split()->second->collect_into(out);
}

bool LayoutNode::any_visible(const HiddenSet& hidden) const { return visible(&hidden); }

// A null set means that nothing is filtered, which is how the unfiltered build shares this code.
// With a set, a split counts as visible as soon as one pane below it is.
bool LayoutNode::visible(const HiddenSet* hidden) const {
  if (hidden == nullptr) return true;
  if (const auto* p = leaf()) return !hidden->contains(*p);
  return split()->first->visible(hidden) || split()->second->visible(hidden);
}

// Replaces the leaf holding target with a split of the old pane and the new one. Returns false and
// leaves the tree as it was if target is not here, so callers can try one cluster after another.
bool LayoutNode::split_leaf(PaneRef target, Axis axis, bool new_first, SplitSize size, PaneRef pane) {
  if (auto* p = leaf()) {
    if (*p != target) return false;
    // Both leaves are built before the assignment, since assigning to this node destroys the leaf
    // that p points into.
    LayoutNode old(target);
    LayoutNode added(pane);
    if (new_first) {
      *this = LayoutNode(axis, std::move(added), std::move(old), size);
    } else {
      *this = LayoutNode(axis, std::move(old), std::move(added), size);
    }
    return true;
  }
  // The short circuit stops at the first match, so the new pane is inserted once at most.
  return split()->first->split_leaf(target, axis, new_first, size, pane) ||
         split()->second->split_leaf(target, axis, new_first, size, pane);
}

// A leaf cannot remove itself from its parent, so it answers IsRoot and the caller one level up
// acts on it. A split answers by putting the sibling in its own place and reporting Removed.
// IsRoot thus reaches the outside only when the whole tree is that one pane, and take_out then
// drops the cluster.
RemoveOutcome LayoutNode::remove(PaneRef pane) {
  if (const auto* p = leaf()) return *p == pane ? RemoveOutcome::IsRoot : RemoveOutcome::NotFound;
  Split& s = *split();
  switch (s.first->remove(pane)) {
    case RemoveOutcome::Removed:
      return RemoveOutcome::Removed;
    case RemoveOutcome::IsRoot: {
      // Move the survivor out before it is destroyed with this split.
      LayoutNode survivor = std::move(*s.second);
      *this = std::move(survivor);
      return RemoveOutcome::Removed;
    }
    case RemoveOutcome::NotFound:
      break;
  }
  switch (s.second->remove(pane)) {
    case RemoveOutcome::IsRoot: {
      LayoutNode survivor = std::move(*s.first);
      *this = std::move(survivor);
      return RemoveOutcome::Removed;
    }
    case RemoveOutcome::Removed:
      return RemoveOutcome::Removed;
    case RemoveOutcome::NotFound:
      break;
  }
  return RemoveOutcome::NotFound;
}

// Follows the steps from this node, 0 for the first side and 1 for the second. An empty path gives
// this node itself. A path that runs past a leaf or holds another number gives null, which is how
// a path from an older layout may show itself.
LayoutNode* LayoutNode::at_path(const Path& path) {
  LayoutNode* node = this;
  for (std::uint8_t step : path) {
    Split* s = node->split();
    if (s == nullptr || step > 1) return nullptr;
    node = step == 0 ? s->first.get() : s->second.get();
  }
  return node;
}

// Appends the steps to the pane onto path. On failure every step it pushed has been popped again,
// so the path is as the caller passed it.
bool find_leaf_path(const LayoutNode& node, PaneRef pane, Path& path) {
  if (const auto* p = node.leaf()) return *p == pane;
  const auto& s = *node.split();
  path.push_back(0);
  if (find_leaf_path(*s.first, pane, path)) return true;
  path.back() = 1;
  if (find_leaf_path(*s.second, pane, path)) return true;
  path.pop_back();
  return false;
}

// Gives the first side's share of the extent. A Ratio is returned as stored. A Fixed size of 300
// for the first side in 1000 gives (300 + 2) / 1000 = 0.302, and shrink later takes the 2 off
// again to leave 300. For the second side the result is 1 - 0.302 = 0.698.
float split_ratio(const SplitSize& size, float extent) {
  if (const auto* r = std::get_if<Ratio>(&size)) return r->share;
  const auto& fixed = std::get<Fixed>(size);
  if (!std::isfinite(extent) || extent <= kFixedSmallExtent) return 0.5F;
  // The extent is above 100 here, so lo is below 0.5 and hi above it. That keeps the bounds in the
  // order std::clamp requires.
  const float lo = kFixedMinimum / extent;
  const float hi = 1.0F - lo;
  const float side = (fixed.pixels + kDividerHalf) / extent;
  const float q = fixed.first ? side : 1.0F - side;
  // A script may ask for a size that is no number; halve rather than lay
  // the grid out with NaN extents.
  if (std::isnan(q)) return 0.5F;
  return std::clamp(q, lo, hi);
}

std::optional<BuiltGrid> LayoutNode::build(std::size_t cluster, Path& path, const HiddenSet& hidden, float width,
                                           float height) const {
  return build_impl(cluster, path, &hidden, width, height);
}

std::optional<BuiltGrid> LayoutNode::build(std::size_t cluster, Path& path, float width, float height) const {
  return build_impl(cluster, path, nullptr, width, height);
}

std::optional<BuiltGrid> LayoutNode::build_impl(std::size_t cluster, Path& path, const HiddenSet* hidden,
                                                float width, float height) const {
  if (const auto* p = leaf()) {
    if (hidden != nullptr && hidden->contains(*p)) return std::nullopt;
    return BuiltGrid{GridDescription{GridDescription::Pane{*p}}, BuiltNode{BuiltNode::Leaf{}}};
  }
  const Split& s = *split();
  const bool first_visible = s.first->visible(hidden);
  const bool second_visible = s.second->visible(hidden);
  // Hidden panes leave no gap: a split with nothing to show yields no grid, and its parent gives
  // the room to the other side.
  if (!first_visible && !second_visible) return std::nullopt;
  if (first_visible != second_visible) {
    // The split takes no room; the visible side stands in for it.
    path.push_back(first_visible ? 0 : 1);
    // The step was still added to the path although the grid has no divider for it. Targets below
    // must give the way through the stored tree, hidden sides included, or a drag would resize the
    // wrong split.
    auto only = (first_visible ? s.first : s.second)->build_impl(cluster, path, hidden, width, height);
    path.pop_back();
    return only;
  }

  const bool vertical = s.axis == Axis::Vertical;
  const float extent = vertical ? width : height;
  const float ratio = split_ratio(s.size, extent);
  const float first_extent = shrink(extent, ratio);
  const float second_extent = shrink(extent, 1.0F - ratio);

  // Copied before the steps for the children are added, because this is the path at_path needs to
  // get back to this split.
  const Path own_path = path;
  path.push_back(0);
  auto a = s.first->build_impl(cluster, path, hidden, vertical ? first_extent : width,
                               vertical ? height : first_extent);
  path.back() = 1;
  auto b = s.second->build_impl(cluster, path, hidden, vertical ? second_extent : width,
                                vertical ? height : second_extent);
  path.pop_back();
  if (!a || !b) return std::nullopt;

  GridDescription description{
      GridDescription::Split{s.axis, ratio, boxed(std::move(a->description)), boxed(std::move(b->description))}};
  BuiltNode built{BuiltNode::Split{own_path, cluster, boxed(std::move(a->built)), boxed(std::move(b->built))}};
  return BuiltGrid{std::move(description), std::move(built)};
}

// Ids are handed out parent first, then the first side, then the second. Starting at 5, a root
// with a split on each side gets 5, its first child 6, and the second child the next id after the
// whole first subtree. The counter is the caller's and moves on, so a later rebuild does not reuse
// ids.
GridTree make_grid_tree(const GridDescription& description, SplitId& next_id) {
  if (const auto* pane = std::get_if<GridDescription::Pane>(&description.value)) {
    return GridTree{GridTree::Pane{pane->pane, 0}};
  }
  const auto& s = std::get<GridDescription::Split>(description.value);
  GridTree::Split split{next_id++, s.axis, s.ratio, nullptr, nullptr};
  split.first = std::make_unique<GridTree>(make_grid_tree(*s.a, next_id));
  split.second = std::make_unique<GridTree>(make_grid_tree(*s.b, next_id));
  return GridTree{std::move(split)};
}

// Walks the grid and the built nodes in step. Both came from the same build and have the same
// shape, so the split met at each point is the one whose origin the built node records.
void collect_split_targets(const GridTree& grid, const BuiltNode& built, SplitTargetMap& map) {
  const auto* split = std::get_if<GridTree::Split>(&grid.value);
  if (split == nullptr || std::holds_alternative<BuiltNode::Leaf>(built.value)) return;
  const BuiltNode* first = nullptr;
  const BuiltNode* second = nullptr;
  if (const auto* group = std::get_if<BuiltNode::Group>(&built.value)) {
    map.insert_or_assign(split->id, GroupTarget{group->cluster});
    first = group->first.get();
    second = group->second.get();
  } else {
    const auto& node = std::get<BuiltNode::Split>(built.value);
    map.insert_or_assign(split->id, NodeTarget{node.cluster, node.path});
    first = node.first.get();
    second = node.second.get();
  }
  if (split->first && first != nullptr) collect_split_targets(*split->first, *first, map);
  if (split->second && second != nullptr) collect_split_targets(*split->second, *second, map);
}

// Giving a new cluster the mean weight makes it one share among equals: beside weights 1 and 3 it
// gets 2, a third of the new total of 6. An empty layout gives 1, which also avoids dividing by
// zero.
float WindowLayout::mean_weight() const {
  if (clusters.empty()) return 1.0F;
  float sum = 0.0F;
  for (const auto& c : clusters) sum += c.weight;
  return sum / static_cast<float>(clusters.size());
}

void WindowLayout::push_cluster(PaneRef pane) {
  const float weight = mean_weight();
  clusters.push_back(Cluster{LayoutNode(pane), weight});
}

bool WindowLayout::contains(PaneRef pane) const {
  return std::any_of(clusters.begin(), clusters.end(), [&](const Cluster& c) { return c.node.contains(pane); });
}

// Exchanges two panes in place; splits, sizes and weights stay as they are. If either pane is not
// in the layout, nothing changes.
void WindowLayout::swap(PaneRef a, PaneRef b) {
  if (a == b || clusters.empty()) return;
  auto locate = [&](PaneRef pane) -> std::optional<std::pair<std::size_t, Path>> {
    for (std::size_t i = 0; i < clusters.size(); ++i) {
      Path path;
      if (find_leaf_path(clusters[i].node, pane, path)) return std::pair{i, std::move(path)};
    }
    return std::nullopt;
  };
  // Both searches finish before anything is written.
  const auto where_a = locate(a);
  const auto where_b = locate(b);
  if (!where_a || !where_b) return;
  auto set_leaf = [&](const std::pair<std::size_t, Path>& where, PaneRef pane) {
    LayoutNode* node = clusters[where.first].node.at_path(where.second);
    if (node != nullptr && node->leaf() != nullptr) *node->leaf() = pane;
  };
  // After the first write pane b stands in both places for a moment. The second write goes by the
  // stored path and not by a new search, so it still reaches the right leaf.
  set_leaf(*where_a, b);
  set_leaf(*where_b, a);
}

// Joins all clusters into one tree and puts the pane above or below it at half the height. The
// single cluster that results has weight 1, since the old weights now live on as ratios inside the
// tree.
void WindowLayout::wrap_all(bool new_first, PaneRef pane) {
  if (clusters.empty()) {
    clusters.push_back(Cluster{LayoutNode(pane), 1.0F});
    return;
  }
  // Fold right to left so the clusters' widths stay in proportion.
  LayoutNode folded = clusters.back().node;
  float s = clusters.back().weight;
  // The index is lowered in the test, so the body starts at the cluster before the last. With
  // weights 1, 1, 2 the shares are 1/3 for the middle cluster against the last, then 1/4 for the
  // first against both, the same proportions the row had.
  for (std::size_t i = clusters.size() - 1; i-- > 0;) {
    s += clusters[i].weight;
    const float share = s > 0.0F ? clusters[i].weight / s : 0.5F;
    folded = LayoutNode(Axis::Vertical, clusters[i].node, std::move(folded), Ratio{share});
  }
  LayoutNode added(pane);
  LayoutNode root = new_first ? LayoutNode(Axis::Horizontal, std::move(added), std::move(folded), Ratio{0.5F})
                              : LayoutNode(Axis::Horizontal, std::move(folded), std::move(added), Ratio{0.5F});
  clusters.clear();
  clusters.push_back(Cluster{std::move(root), 1.0F});
}

std::optional<BuiltGrid> WindowLayout::build_group(const std::vector<std::size_t>& indices, const HiddenSet& hidden,
                                                   float width, float height, float total_weight) const {
  return build_group_impl(indices.data(), indices.size(), &hidden, width, height, total_weight);
}

std::optional<BuiltGrid> WindowLayout::build_group(const std::vector<std::size_t>& indices, float width, float height,
                                                   float total_weight) const {
  return build_group_impl(indices.data(), indices.size(), nullptr, width, height, total_weight);
}

// Places the first listed cluster against all the rest and recurses on the rest with its weight
// taken off the total. Weights 1, 1, 2 give ratios 1/4 and then 1/3, and the last cluster takes
// what remains. The total must be the sum over the listed indices only.
std::optional<BuiltGrid> WindowLayout::build_group_impl(const std::size_t* indices, std::size_t count,
                                                        const HiddenSet* hidden, float width, float height,
                                                        float total_weight) const {
  if (count == 0) return std::nullopt;
  const std::size_t i = indices[0];
  if (i >= clusters.size()) return std::nullopt;
  const Cluster& cluster = clusters[i];
  Path path;
  if (count == 1) {
    return hidden != nullptr ? cluster.node.build(i, path, *hidden, width, height)
                             : cluster.node.build(i, path, width, height);
  }
  const float ratio =
      total_weight > 0.0F ? std::clamp(cluster.weight / total_weight, kGroupMinRatio, kGroupMaxRatio) : 0.5F;
  auto a = hidden != nullptr ? cluster.node.build(i, path, *hidden, shrink(width, ratio), height)
                             : cluster.node.build(i, path, shrink(width, ratio), height);
  auto b = build_group_impl(indices + 1, count - 1, hidden, shrink(width, 1.0F - ratio), height,
                            total_weight - cluster.weight);
  if (!a || !b) return std::nullopt;
  GridDescription description{GridDescription::Split{Axis::Vertical, ratio, boxed(std::move(a->description)),
                                                     boxed(std::move(b->description))}};
  // The divider remembers only its left cluster, since dragging it shares out weight between that
  // cluster and those after it.
  BuiltNode built{BuiltNode::Group{i, boxed(std::move(a->built)), boxed(std::move(b->built))}};
  return BuiltGrid{std::move(description), std::move(built)};
}

std::optional<WindowGrid> WindowLayout::rebuild(const HiddenSet& hidden, bool menu_open, float width, float height,
                                                SplitId& next_split_id) const {
  std::vector<std::size_t> indices;
  float total = 0.0F;
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    // Clusters with no visible pane are left out of the total too, so the others fill the whole
    // width.
    if (clusters[i].node.any_visible(hidden)) {
      indices.push_back(i);
      total += clusters[i].weight;
    }
  }
  std::optional<BuiltGrid> built;
  if (!menu_open && !indices.empty()) {
    built = build_group(indices, hidden, width, height, total);
  } else {
    // Taken when the menu is open or no pane is visible: all clusters are laid out and the hidden
    // set is ignored. The indices are written afresh, since the loop above may have left some.
    // With no clusters at all the group is empty and the result is nullopt.
    indices.resize(clusters.size());
    std::iota(indices.begin(), indices.end(), std::size_t{0});
    total = 0.0F;
    for (const auto& c : clusters) total += c.weight;
    built = build_group(indices, width, height, total);
  }
  if (!built) return std::nullopt;
  WindowGrid grid{make_grid_tree(built->description, next_split_id), {}};
  collect_split_targets(grid.tree, built->built, grid.targets);
  return grid;
}

void WindowLayout::apply_divider_drag(const SplitTarget& target, float ratio) {
  if (const auto* node_target = std::get_if<NodeTarget>(&target)) {
    if (node_target->cluster >= clusters.size()) return;
    LayoutNode* node = clusters[node_target->cluster].node.at_path(node_target->path);
    if (node == nullptr) return;
    // The new size is always a Ratio, so a split that had a fixed pixel size scales with the
    // window once its divider has been dragged.
    if (auto* split = node->split()) split->size = Ratio{ratio};
    return;
  }
  const std::size_t i = std::get<GroupTarget>(target).cluster;
  if (i >= clusters.size()) return;
  float after = 0.0F;
  for (std::size_t j = i + 1; j < clusters.size(); ++j) after += clusters[j].weight;
  const float whole = clusters[i].weight + after;
  if (!(after > 0.0F) || !(whole > 0.0F)) return;
  // The sum of the weights from i on stays the same, so clusters to the left keep their share.
  // With weights 1, 1, 2 and the first divider moved to 0.5, the whole is 4: the first becomes 2,
  // and the others are scaled by 2/3 to about 0.67 and 1.33.
  clusters[i].weight = ratio * whole;
  // The clusters after i keep their proportions among themselves.
  const float scale = (1.0F - ratio) * whole / after;
  for (std::size_t j = i + 1; j < clusters.size(); ++j) clusters[j].weight *= scale;
}

void WindowLayout::take_out(PaneRef pane) {
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    switch (clusters[i].node.remove(pane)) {
      case RemoveOutcome::NotFound:
        continue;
      case RemoveOutcome::IsRoot:
        // Erasing shifts the later clusters down, which does no harm because the loop is left at
        // once. The remaining weights are not rescaled; they matter only relative to each other.
        clusters.erase(clusters.begin() + static_cast<std::ptrdiff_t>(i));
        return;
      case RemoveOutcome::Removed:
        return;
    }
  }
}

void WindowLayout::drop_pane(PaneRef pane, const DropTarget& where) {
  if (const auto* on_pane = std::get_if<DropOnPane>(&where)) {
    // Dropping a pane on itself has to stop here, because take_out would remove the target before
    // it could be split.
    if (on_pane->target == pane) return;
    if (on_pane->edge == DropEdge::Centre) {
      swap(pane, on_pane->target);
      return;
    }
    // The pane leaves its old place first, or it would be in the layout twice. This may collapse a
    // split or erase a cluster, so the target is searched for again by its PaneRef afterwards.
    take_out(pane);
    Axis axis = Axis::Vertical;
    bool new_first = true;
    switch (on_pane->edge) {
      case DropEdge::Top:
        axis = Axis::Horizontal;
        new_first = true;
        break;
      case DropEdge::Left:
        axis = Axis::Vertical;
        new_first = true;
        break;
      case DropEdge::Right:
        axis = Axis::Vertical;
        new_first = false;
        break;
      case DropEdge::Bottom:
        axis = Axis::Horizontal;
        new_first = false;
        break;
      case DropEdge::Centre:
        break;
    }
    for (auto& c : clusters) {
      if (c.node.split_leaf(on_pane->target, axis, new_first, Ratio{0.5F}, pane)) return;
    }
    push_cluster(pane);
    return;
  }
  const DropEdge edge = std::get<DropOnOuterEdge>(where).edge;
  if (edge == DropEdge::Centre) return;
  take_out(pane);
  switch (edge) {
    case DropEdge::Left: {
      // The mean is taken after the pane has been removed and before the new cluster goes in, so
      // it reflects only the clusters that stay.
      const float weight = mean_weight();
      clusters.insert(clusters.begin(), Cluster{LayoutNode(pane), weight});
      break;
    }
    case DropEdge::Right:
      push_cluster(pane);
      break;
    case DropEdge::Top:
      wrap_all(true, pane);
      break;
    case DropEdge::Bottom:
      wrap_all(false, pane);
      break;
    case DropEdge::Centre:
      break;
  }
}

// Splits the target and puts the new pane on the side asked for. A pixel size belongs to the new
// pane, which is why Fixed gets new_first; without one the two panes share the room equally.
void WindowLayout::open_pane_beside(PaneRef pane, PaneRef target, OpenDirection direction,
                                    std::optional<float> pixels) {
  const bool new_first = direction == OpenDirection::Left || direction == OpenDirection::Above;
  const Axis axis =
      direction == OpenDirection::Left || direction == OpenDirection::Right ? Axis::Vertical : Axis::Horizontal;
  const SplitSize size = pixels ? SplitSize{Fixed{new_first, *pixels}} : SplitSize{Ratio{0.5F}};
  // If the target is in no cluster, the pane numbered 0 of the new pane's session is tried next.
  // Should that be absent too, the pane becomes a cluster of its own at the right end, and the
  // direction and pixel size have no effect.
  for (const PaneRef t : {target, PaneRef{pane.session, 0}}) {
    for (auto& c : clusters) {
      if (c.node.split_leaf(t, axis, new_first, size, pane)) return;
    }
  }
  push_cluster(pane);
}

void WindowLayout::remove_pane(PaneRef pane, HiddenSet& hidden) {
  take_out(pane);
  // Forgetting the hidden entry as well keeps a later pane with an equal PaneRef from starting out
  // hidden.
  hidden.erase(pane);
}

}  // namespace korvel::ui::layout
