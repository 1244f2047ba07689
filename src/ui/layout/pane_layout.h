#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

// The arrangement of a main window's panes as plain data. The toolkit's pane
// grid is rebuilt from it after every edit; the layout, not the grid, is the
// record of the arrangement.
namespace korvel::ui::layout {

// One pane of one session; pane 0 is the session's main pane.
struct PaneRef {
  std::uint32_t session = 0;
  std::uint32_t pane = 0;
  friend auto operator<=>(const PaneRef&, const PaneRef&) = default;
};

using HiddenSet = std::set<PaneRef>;

// Horizontal: the first child above the second. Vertical: the first child
// left of the second.
enum class Axis : std::uint8_t { Horizontal = 0, Vertical = 1 };

// The first child's share of the split's extent.
struct Ratio {
  float share = 0.5F;
  friend bool operator==(const Ratio&, const Ratio&) = default;
};
// One side keeps a fixed extent in logical pixels (a script asked for a size).
struct Fixed {
  bool first = true;
  float pixels = 0.0F;
  friend bool operator==(const Fixed&, const Fixed&) = default;
};
using SplitSize = std::variant<Ratio, Fixed>;

// Steps from a tree's root: 0 = first child, 1 = second child.
using Path = std::vector<std::uint8_t>;

enum class RemoveOutcome : std::uint8_t { NotFound, Removed, IsRoot };

struct GridDescription;
struct BuiltNode;

// A grid description together with its mirror; absent when nothing is visible.
struct BuiltGrid;

// A tree of two-way splits with panes at the leaves. Copying copies deeply.
class LayoutNode {
 public:
  struct Split {
    Axis axis = Axis::Vertical;
    std::unique_ptr<LayoutNode> first;
    std::unique_ptr<LayoutNode> second;
    SplitSize size = Ratio{};
  };

  explicit LayoutNode(PaneRef pane) : value_(pane) {}
  LayoutNode(Axis axis, LayoutNode first, LayoutNode second, SplitSize size);
  LayoutNode(const LayoutNode& other);
  LayoutNode& operator=(const LayoutNode& other);
  LayoutNode(LayoutNode&&) noexcept = default;
  LayoutNode& operator=(LayoutNode&&) noexcept = default;
  ~LayoutNode() = default;

  [[nodiscard]] bool is_leaf() const { return std::holds_alternative<PaneRef>(value_); }
  [[nodiscard]] const PaneRef* leaf() const { return std::get_if<PaneRef>(&value_); }
  [[nodiscard]] PaneRef* leaf() { return std::get_if<PaneRef>(&value_); }
  [[nodiscard]] const Split* split() const { return std::get_if<Split>(&value_); }
  [[nodiscard]] Split* split() { return std::get_if<Split>(&value_); }

  [[nodiscard]] bool contains(PaneRef pane) const;
  // Appends every leaf's pane, first subtree before second.
  void collect_into(std::vector<PaneRef>& out) const;
  [[nodiscard]] bool any_visible(const HiddenSet& hidden) const;

  // Replaces the first leaf holding `target` by a split of it and `pane`;
  // false (tree unchanged) when no leaf holds the target.
  bool split_leaf(PaneRef target, Axis axis, bool new_first, SplitSize size, PaneRef pane);
  RemoveOutcome remove(PaneRef pane);

  // The node reached by following `path`, or null where a step meets no split.
  [[nodiscard]] LayoutNode* at_path(const Path& path);

  // One cluster's tree as a grid description; `path` is a working list,
  // empty at the root and left as it was.
  [[nodiscard]] std::optional<BuiltGrid> build(std::size_t cluster, Path& path, const HiddenSet& hidden,
                                               float width, float height) const;
  // The same with every pane shown.
  [[nodiscard]] std::optional<BuiltGrid> build(std::size_t cluster, Path& path, float width,
                                               float height) const;

  friend bool operator==(const LayoutNode& a, const LayoutNode& b);

 private:
  [[nodiscard]] std::optional<BuiltGrid> build_impl(std::size_t cluster, Path& path, const HiddenSet* hidden,
                                                    float width, float height) const;
  [[nodiscard]] bool visible(const HiddenSet* hidden) const;

  std::variant<PaneRef, Split> value_;
};

// True with the path to the pane's leaf left in `path`; false with `path` as it was.
bool find_leaf_path(const LayoutNode& node, PaneRef pane, Path& path);

// The ratio a split of the given size takes in an extent: fixed sides keep
// at least 50 pixels each, and small or unknown extents halve.
[[nodiscard]] float split_ratio(const SplitSize& size, float extent);

struct Cluster {
  LayoutNode node;
  float weight = 1.0F;
};

// What the toolkit's pane grid is built from.
struct GridDescription {
  struct Pane {
    PaneRef pane;
  };
  struct Split {
    Axis axis = Axis::Vertical;
    float ratio = 0.5F;
    std::unique_ptr<GridDescription> a;
    std::unique_ptr<GridDescription> b;
  };
  std::variant<Pane, Split> value;
};

// Mirror of a grid description, telling where each grid split came from.
struct BuiltNode {
  struct Leaf {};
  // A grid split made from the layout split at `path` in cluster `cluster`.
  struct Split {
    Path path;
    std::size_t cluster = 0;
    std::unique_ptr<BuiltNode> first;
    std::unique_ptr<BuiltNode> second;
  };
  // A grid split between cluster `cluster` and the clusters after it.
  struct Group {
    std::size_t cluster = 0;
    std::unique_ptr<BuiltNode> first;
    std::unique_ptr<BuiltNode> second;
  };
  std::variant<Leaf, Split, Group> value;
};

struct BuiltGrid {
  GridDescription description;
  BuiltNode built;
};

// The grid's identifier of one of its splits.
using SplitId = std::uint64_t;

// The grid's own split tree, the same shape as the description it was built
// from, with the grid's split ids.
struct GridTree {
  struct Pane {
    PaneRef pane;
    std::uint64_t handle = 0;  // the grid's handle of the pane, given by its owner
  };
  struct Split {
    SplitId id = 0;
    Axis axis = Axis::Vertical;
    float ratio = 0.5F;
    std::unique_ptr<GridTree> first;
    std::unique_ptr<GridTree> second;
  };
  std::variant<Pane, Split> value;
};

// Builds a grid tree from a description, numbering its splits from
// `next_id` depth first (a split before its children).
[[nodiscard]] GridTree make_grid_tree(const GridDescription& description, SplitId& next_id);

// What a grid divider stands for.
struct GroupTarget {
  std::size_t cluster = 0;  // the divider right of this cluster
  friend bool operator==(const GroupTarget&, const GroupTarget&) = default;
};
struct NodeTarget {
  std::size_t cluster = 0;
  Path path;
  friend bool operator==(const NodeTarget&, const NodeTarget&) = default;
};
using SplitTarget = std::variant<GroupTarget, NodeTarget>;
using SplitTargetMap = std::map<SplitId, SplitTarget>;

// Adds one entry per grid split (replacing any earlier entry of the id).
void collect_split_targets(const GridTree& grid, const BuiltNode& built, SplitTargetMap& map);

// Where a dragged pane is dropped.
enum class DropEdge : std::uint8_t { Centre, Top, Left, Right, Bottom };
struct DropOnPane {
  PaneRef target;
  DropEdge edge = DropEdge::Centre;
};
// The grid's outer edge (Centre is not an outer edge and does nothing).
struct DropOnOuterEdge {
  DropEdge edge = DropEdge::Right;
};
using DropTarget = std::variant<DropOnPane, DropOnOuterEdge>;

// Where a script asks a new pane to open, relative to an existing one.
enum class OpenDirection : std::uint8_t { Left, Right, Above, Below };

// The grid of a window, with the map from split id to layout place.
struct WindowGrid {
  GridTree tree;
  SplitTargetMap targets;
};

// A window's arrangement: clusters laid out left to right, each a tree.
struct WindowLayout {
  std::vector<Cluster> clusters;

  // Appends a cluster of the pane with the mean weight of the others.
  void push_cluster(PaneRef pane);
  void swap(PaneRef a, PaneRef b);
  // Puts every cluster into one tree and splits it with the pane, on top
  // when `new_first` is set, else below.
  void wrap_all(bool new_first, PaneRef pane);

  [[nodiscard]] std::optional<BuiltGrid> build_group(const std::vector<std::size_t>& indices, const HiddenSet& hidden,
                                                     float width, float height, float total_weight) const;
  [[nodiscard]] std::optional<BuiltGrid> build_group(const std::vector<std::size_t>& indices, float width,
                                                     float height, float total_weight) const;

  [[nodiscard]] bool contains(PaneRef pane) const;

  // The main window's uses of the operations above.

  // The grid for the current layout, or nothing when no pane is shown. While
  // the window's menu is open every pane is shown. Split ids count from
  // `next_split_id`.
  [[nodiscard]] std::optional<WindowGrid> rebuild(const HiddenSet& hidden, bool menu_open, float width,
                                                  float height, SplitId& next_split_id) const;
  // Writes a divider drag to ratio r back into the layout; a target that no
  // longer fits the layout is ignored.
  void apply_divider_drag(const SplitTarget& target, float ratio);
  // Moves a dragged pane to where it was dropped.
  void drop_pane(PaneRef pane, const DropTarget& where);
  // Opens a pane beside `target` (or beside the session's main pane when
  // the target is gone); `pixels` is the size the script asked for.
  void open_pane_beside(PaneRef pane, PaneRef target, OpenDirection direction, std::optional<float> pixels);
  // Removes the pane from the layout and from the hidden set.
  void remove_pane(PaneRef pane, HiddenSet& hidden);

 private:
  [[nodiscard]] std::optional<BuiltGrid> build_group_impl(const std::size_t* indices, std::size_t count,
                                                          const HiddenSet* hidden, float width, float height,
                                                          float total_weight) const;
  [[nodiscard]] float mean_weight() const;
  void take_out(PaneRef pane);
};

}  // namespace korvel::ui::layout
