#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/lines/line_operation.h"
#include "core/lines/styled_line.h"
#include "core/session/buffer_update.h"
#include "theme/terminal_palette.h"
#include "ui/terminal/held_line.h"
#include "ui/terminal/line_arena.h"
#include "ui/terminal/pane_selection.h"

namespace korvel::ui {

// One piece of a line as drawn: text, colour, optional background
// highlight and the underline of links.
struct DisplaySpan {
  std::string text;
  theme::Color color;
  std::optional<theme::Color> highlight;
  bool underline = false;
  friend bool operator==(const DisplaySpan&, const DisplaySpan&) = default;
};

using DisplaySpans = std::vector<DisplaySpan>;
// Shared so that the pane's paragraph cache can recognise an unchanged line
// by the identity of its span list.
using SharedDisplaySpans = std::shared_ptr<const DisplaySpans>;

struct BufferLine {
  // The line in the buffer's compact form; `line.view()` reads its parts.
  HeldLine line;
  // Built on first need with the palette of the current preferences;
  // dropped when the line is replaced or the palette changes.
  mutable SharedDisplaySpans spans;
};

// The bounded scrollback of one text pane, on the user-interface thread.
// Lines are numbered from 1 in the order they were started; the held lines
// are oldest_line() .. newest_line(). Each line is converted once, when it
// arrives, into the compact form the buffer keeps (HeldLine); a buffer can
// be moved, not copied.
class TerminalBuffer {
 public:
  // The default limit when the setting is 0.
  static constexpr std::uint64_t kDefaultMaxLines = 100000;

  // An empty buffer; a limit of 0 means no limit. Storage grows with the
  // lines actually held, never up front: the limit comes from a setting
  // that may be huge.
  [[nodiscard]] static TerminalBuffer new_with_max_lines(std::uint64_t max_lines);

  // Appends the fragment to the open line, or starts a new line with it;
  // the buffer keeps a copy of its own, not the fragment.
  void extend_line(const lines::SharedStyledLine& fragment);
  // Marks the newest line complete.
  void close_line() { closed_ = true; }
  void retract_open_line();
  void clear_lines();
  void evict_front();
  // Lowers or raises the limit, evicting the oldest lines above it.
  void set_max_lines(std::uint64_t max_lines);
  // Edits held line `number`; lines not held are ignored.
  void perform_line_operation(std::uint64_t number, const lines::LineOperation& operation);

  [[nodiscard]] std::optional<lines::LinkAction> link_at(std::uint64_t number, std::uint64_t byte) const;
  [[nodiscard]] std::string selected_text(const PaneSelection& selection) const;
  // Drops every cached span list when the display preferences changed.
  void refresh_styles();
  [[nodiscard]] SharedDisplaySpans line_spans(const BufferLine& line) const;
  [[nodiscard]] static DisplaySpan make_span(std::string_view text, const lines::Style& style, bool is_link,
                                             const theme::TerminalPalette& palette);
  // The newest word (of at most the last 1000 lines) starting with
  // `prefix`, ignoring case, that is not in `skip`.
  [[nodiscard]] std::optional<std::string> find_recent_word_by_prefix(
      std::string_view prefix, const std::unordered_set<std::string>& skip) const;

  [[nodiscard]] const std::deque<BufferLine>& lines() const { return lines_; }
  [[nodiscard]] std::uint64_t size() const { return lines_.size(); }
  [[nodiscard]] std::uint64_t max_lines() const { return max_lines_; }
  [[nodiscard]] std::uint64_t newest_line() const { return newest_line_; }
  // Number of the oldest held line (newest_line() + 1 when empty).
  [[nodiscard]] std::uint64_t oldest_line() const { return newest_line_ - lines_.size() + 1; }
  [[nodiscard]] std::uint64_t lines_with_links() const { return lines_with_links_; }
  [[nodiscard]] bool closed() const { return closed_; }
  [[nodiscard]] std::uint64_t prefs_version() const { return prefs_version_; }
  // Rises with every change to what the buffer shows, so a view redraws
  // only when it differs from the revision it last drew.
  [[nodiscard]] std::uint64_t revision() const { return revision_; }
  // The held line with that number, or null.
  [[nodiscard]] const BufferLine* line(std::uint64_t number) const;

 private:
  TerminalBuffer() = default;

  void count_links(const HeldLine& line, int delta) {
    if (line.has_links()) lines_with_links_ += static_cast<std::uint64_t>(delta);
  }
  // Replaces a held line, giving its block back first so that a line
  // replaced right after it arrived is rewritten in place.
  void replace(BufferLine& held, const lines::StyledLine& line);
  // `head` followed by `tail`, as `head.to_styled().append(tail)` would be,
  // written over `out` so that a line growing by fragments reuses its
  // storage rather than allocating a line for every fragment.
  static void join_into(lines::StyledLine& out, const HeldLineView& head, const lines::StyledLine& tail);

  LineArena arena_;
  // Where the open line and a fragment are joined before the result is held.
  lines::StyledLine joined_;
  std::deque<BufferLine> lines_;
  std::uint64_t max_lines_ = 0;
  std::uint64_t newest_line_ = 0;
  std::uint64_t prefs_version_ = 0;
  std::uint64_t lines_with_links_ = 0;
  std::uint64_t revision_ = 0;
  bool closed_ = false;
};

// Replays one update into `buffer` as if it were addressed to it: Append
// and AppendTo extend (AppendTo also closes), EndLine closes,
// RetractOpenLine retracts and Clear clears. Routing by pane is the caller's.
void apply_update(TerminalBuffer& buffer, const session::BufferUpdate& update);

}  // namespace korvel::ui
