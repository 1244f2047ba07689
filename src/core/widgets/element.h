#pragma once

// The element model of script widgets: what a builder keeps of one element
// (its kind, its children and its props, literal or bound), fixed once it
// is built and shared by every place that shows it. An element is not an
// interface widget: the interface builds a fresh one from it wherever the
// element is drawn, reading bound props at that moment.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/session/runtime_action.h"
#include "core/widgets/props.h"

namespace korvel::mapper {
class Mapper;
}  // namespace korvel::mapper

namespace korvel::widgets {

struct ElementNode;
using ElementPtr = std::shared_ptr<const ElementNode>;

// A script function an element calls back, and the isolate that built it.
struct Callback {
  std::string token;  // the isolate token (widget_message.h)
  session::ScriptFunctionHandle function;
};

enum class Align : std::uint8_t { Start, Center, End };

struct ColumnNode {
  std::vector<ElementPtr> children;
  std::optional<DynProp<Length>> width, height;
  std::optional<DynProp<float>> spacing, padding;
};
struct RowNode {
  std::vector<ElementPtr> children;
  std::optional<DynProp<Length>> width, height;
  std::optional<DynProp<float>> spacing, padding;
};
struct StackNode {
  std::vector<ElementPtr> children;
  std::optional<DynProp<Length>> width, height;
};
struct ContainerNode {
  ElementPtr child;
  std::optional<DynProp<Length>> width, height;
  std::optional<Align> align_x, align_y;
  std::optional<DynProp<Color>> background;
};

struct TextPart {
  std::string literal;
  std::shared_ptr<const BoundProp> bound;  // set: the part shows this value
};
struct TextNode {
  std::vector<TextPart> parts;
  std::optional<std::string> joined;  // every part literal: them, joined
  std::optional<DynProp<Color>> color;
  std::optional<DynProp<float>> size;

  // What the text shows now.
  [[nodiscard]] std::string content() const;
};

struct ProgressBarNode {
  std::optional<DynProp<float>> min, max, value;
  std::optional<DynProp<Color>> background, color;
  // Along the bar's axis and across it; "width" and "height" swapped into
  // these for a vertical bar.
  std::optional<DynProp<Length>> extent, thickness;
  bool vertical = false;

  struct Reading {
    float min = 0.0F;
    float max = 100.0F;  // never below min
    float value = 0.0F;  // within [min, max]
  };
  [[nodiscard]] Reading read() const;
};

enum class ButtonVariant : std::uint8_t { Primary, Secondary, Subtle, Link };
struct ButtonNode {
  ElementPtr child;
  ButtonVariant variant = ButtonVariant::Subtle;
  std::optional<DynProp<Length>> width, height;
  std::optional<Callback> on_press;  // none: drawn disabled
};

enum class ScrollDirection : std::uint8_t { Vertical, Horizontal, Both };
struct ScrollableNode {
  ElementPtr child;
  std::optional<DynProp<Length>> width, height;
  ScrollDirection direction = ScrollDirection::Vertical;
  bool anchor_end = false;
};

struct ModalNode {
  ElementPtr child;
  std::optional<DynProp<Color>> background;
  std::optional<Callback> on_dismiss;
};

// One link of a Markdown document, as it is shown and as a click sends it.
struct MarkdownLink {
  std::string label;
  std::string url;
  friend bool operator==(const MarkdownLink&, const MarkdownLink&) = default;
};
// A document parsed once per source text: its HTML, with every link's
// address replaced by its index in `links`.
struct MarkdownDocument {
  std::string html;
  std::vector<MarkdownLink> links;
};
struct MarkdownNode {
  std::string token;
  std::optional<DynProp<float>> size;
  std::shared_ptr<const MarkdownDocument> document;
  std::optional<session::ScriptFunctionHandle> on_link;
};

struct TextEditorNode {
  std::string key;    // the buffer it edits (text_editor_key)
  std::string token;  // the isolate token, for onChange
  std::string value;  // the starting text
  std::optional<std::string> placeholder;
  std::optional<float> padding, size;
  std::optional<Length> height;
  std::optional<session::ScriptFunctionHandle> on_change;
  // Set at the element's first view, which puts `value` in the buffer;
  // read and written on the interface thread only.
  mutable bool seeded = false;
};

struct MapViewNode {
  std::uint64_t id = 0;
  // The session's mapper, when it has one; fixed when the element is built.
  // Weak: an element never keeps a closed session's mapper, and its task,
  // alive.
  std::weak_ptr<const mapper::Mapper> mapper;
};

using ElementKind = std::variant<ColumnNode, RowNode, StackNode, ContainerNode, TextNode, ProgressBarNode, ButtonNode,
                                 ScrollableNode, ModalNode, MarkdownNode, TextEditorNode, MapViewNode>;

struct ElementNode {
  ElementKind kind;
  // Elements drawn for this one, itself included (a child used twice counts
  // twice), and the depth of its tree; both saturate.
  std::uint32_t count = 1;
  std::uint32_t depth = 1;
};

// An element's release action: run once, by whichever thread drops the
// last element that holds the slot.
class ElementDropCleanup {
 public:
  ElementDropCleanup() = default;
  explicit ElementDropCleanup(std::function<void()> action) : action_(std::move(action)) {}
  ~ElementDropCleanup() {
    if (action_) action_();
  }
  ElementDropCleanup(const ElementDropCleanup&) = delete;
  ElementDropCleanup& operator=(const ElementDropCleanup&) = delete;

 private:
  std::function<void()> action_;
};

// What a script's element object holds; copies share both parts.
struct Element {
  ElementPtr node;
  std::shared_ptr<ElementDropCleanup> cleanup;
};

}  // namespace korvel::widgets
