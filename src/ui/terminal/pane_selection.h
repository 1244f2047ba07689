#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

namespace korvel::ui {

// A text position in a pane: absolute line number and byte offset into that
// line's text (on a character boundary). Ordered by line, then byte.
struct BufferPosition {
  std::uint64_t line = 0;
  std::uint64_t byte = 0;
  friend auto operator<=>(const BufferPosition&, const BufferPosition&) = default;
};

// A pane's selection, shared by every widget that shows the pane.
struct PaneSelection {
  struct None {
    friend bool operator==(const None&, const None&) = default;
  };
  // A drag in progress: `anchor` is where it began; start <= end are the
  // anchor and the latest point in order.
  struct Dragging {
    BufferPosition anchor;
    BufferPosition start;
    BufferPosition end;
    friend bool operator==(const Dragging&, const Dragging&) = default;
  };
  struct Done {
    BufferPosition start;
    BufferPosition end;
    friend bool operator==(const Done&, const Done&) = default;
  };

  std::variant<None, Dragging, Done> state;

  // Start and end of a dragging or finished selection.
  [[nodiscard]] std::optional<std::pair<BufferPosition, BufferPosition>> range() const {
    if (const auto* d = std::get_if<Dragging>(&state)) return std::pair{d->start, d->end};
    if (const auto* d = std::get_if<Done>(&state)) return std::pair{d->start, d->end};
    return std::nullopt;
  }
  [[nodiscard]] bool dragging() const { return std::holds_alternative<Dragging>(state); }

  friend bool operator==(const PaneSelection&, const PaneSelection&) = default;
};

}  // namespace korvel::ui
