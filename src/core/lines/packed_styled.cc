#include "core/lines/packed_styled.h"

#include "core/lines/color_names.h"

namespace korvel::lines {
namespace {

constexpr PackedError kTruncated{"truncated styled payload records"};
constexpr PackedError kTrailingRecords{"styled payload has trailing records"};
constexpr PackedError kTrailingText{"styled payload has trailing text"};
constexpr PackedError kTextShort{"styled payload text shorter than its records"};
constexpr PackedError kSplitsSurrogate{"styled payload splits a surrogate pair"};
constexpr PackedError kNewline{"styled run may not contain a newline"};
constexpr PackedError kAnsiIndex{"unknown ANSI color index"};
constexpr PackedError kRoleColor{"unknown role color"};
constexpr PackedError kColorTag{"unknown color tag"};
constexpr PackedError kSendIndex{"link send index out of range"};
constexpr PackedError kCallbackIndex{"link callback index out of range"};
constexpr PackedError kLinkTag{"unknown link tag"};

constexpr std::uint32_t kIndexBits = 0x3FFFFFFFu;

// The record table cut into the line blocks (after the two counts) and the
// send lengths at its end.
struct Split {
  std::uint32_t lines = 0;
  std::span<const std::uint32_t> head;   // the whole table up to the send lengths
  std::span<const std::uint32_t> sends;  // S words
};

std::expected<Split, PackedError> packed_split(std::span<const std::uint32_t> records) {
  if (records.size() < 2) return std::unexpected(kTruncated);
  const std::uint32_t sends = records[1];
  if (sends > records.size() - 2) return std::unexpected(kTruncated);
  const std::size_t head = records.size() - sends;
  return Split{records[0], records.first(head), records.subspan(head)};
}

// Cuts `units` UTF-16 units of characters from the front of `text`.
std::expected<std::string_view, PackedError> packed_take_units(std::string_view& text, std::uint32_t units,
                                                               bool refuse_newline) {
  if (units == 0) return std::string_view();
  std::size_t at = 0;
  std::uint32_t need = units;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t bytes = 1;
    std::uint32_t weight = 1;
    if (lead >= 0xF0) {
      bytes = 4;
      weight = 2;
    } else if (lead >= 0xE0) {
      bytes = 3;
    } else if (lead >= 0xC0) {
      bytes = 2;
    }
    if (bytes > text.size() - at) bytes = text.size() - at;
    if (refuse_newline && lead == '\n') return std::unexpected(kNewline);
    if (need < weight) return std::unexpected(kSplitsSurrogate);
    at += bytes;
    need -= weight;
    if (need == 0) {
      const std::string_view piece = text.substr(0, at);
      text.remove_prefix(at);
      return piece;
    }
  }
  return std::unexpected(kTextShort);
}

// An unset colour is nullopt.
std::expected<std::optional<StyleColor>, PackedError> packed_color(std::uint32_t word) {
  if (word == 0) return std::nullopt;
  const std::uint32_t low = word & 0x00FFFFFFu;
  switch (word >> 24) {
    case 1:
      return StyleColor::rgb(static_cast<std::uint8_t>(low >> 16), static_cast<std::uint8_t>(low >> 8),
                             static_cast<std::uint8_t>(low));
    case 2:
      if (low > 15) return std::unexpected(kAnsiIndex);
      return StyleColor::ansi(static_cast<std::uint8_t>(low & 7u), (low & 8u) != 0);
    case 3:
      switch (low) {
        case 0: return StyleColor::default_foreground(false);
        case 1: return StyleColor::role_echo();
        case 2: return StyleColor::role_output();
        case 3: return StyleColor::role_warn();
        default: return std::unexpected(kRoleColor);
      }
    default:
      return std::unexpected(kColorTag);
  }
}

struct PackedLink {
  enum class Kind : std::uint8_t { None, Send, Callback };
  Kind kind = Kind::None;
  std::uint32_t index = 0;
};

std::expected<PackedLink, PackedError> packed_link(std::uint32_t word, std::size_t sends, std::size_t callbacks) {
  const std::uint32_t index = word & kIndexBits;
  switch (word >> 30) {
    case 0:
      if (word != 0) return std::unexpected(kLinkTag);
      return PackedLink{};
    case 1:
      if (index >= sends) return std::unexpected(kSendIndex);
      return PackedLink{PackedLink::Kind::Send, index};
    case 2:
      if (index >= callbacks) return std::unexpected(kCallbackIndex);
      return PackedLink{PackedLink::Kind::Callback, index};
    default:
      return std::unexpected(kLinkTag);
  }
}

struct PackedRun {
  std::string_view text;
  std::optional<StyleColor> fg;
  std::optional<StyleColor> bg;
  PackedLink link;
};

// Reads the line blocks in order, checking each word as it goes, and hands
// every run to `on_run` and every line end to `on_line_end`. `text` starts
// after the send commands. Returns the position after the last line.
template <class OnRun, class OnLineEnd>
std::expected<std::size_t, PackedError> read_lines(const Split& split, std::string_view& text,
                                                   std::size_t callbacks, OnRun&& on_run, OnLineEnd&& on_line_end) {
  const std::span<const std::uint32_t> head = split.head;
  std::size_t pos = 2;
  for (std::uint32_t line = 0; line < split.lines; ++line) {
    if (pos >= head.size()) return std::unexpected(kTruncated);
    const std::uint32_t runs = head[pos++];
    for (std::uint32_t r = 0; r < runs; ++r) {
      if (head.size() - pos < 2) return std::unexpected(kTruncated);
      const std::uint32_t units = head[pos];
      auto fg = packed_color(head[pos + 1]);
      if (!fg) return std::unexpected(fg.error());
      if (head.size() - pos < 3) return std::unexpected(kTruncated);
      auto bg = packed_color(head[pos + 2]);
      if (!bg) return std::unexpected(bg.error());
      if (head.size() - pos < 4) return std::unexpected(kTruncated);
      auto link = packed_link(head[pos + 3], split.sends.size(), callbacks);
      if (!link) return std::unexpected(link.error());
      pos += 4;
      auto piece = packed_take_units(text, units, /*refuse_newline=*/true);
      if (!piece) return std::unexpected(piece.error());
      on_run(PackedRun{*piece, *fg, *bg, *link});
    }
    on_line_end();
  }
  return pos;
}

// Builds one line at a time in containers that keep their capacity, so the
// runs of a line cost no allocation; `share` then copies the finished line
// into its one block.
class LineAssembler {
 public:
  void add(const PackedRun& run, const LinkAction* link) {
    const std::size_t start = line_.text.size();
    if (has_script_control_chars(run.text)) {
      append_without_script_controls(line_.text, run.text);
    } else {
      line_.text.append(run.text);
    }
    const std::size_t end = line_.text.size();
    if (end == start) return;
    // Unset foreground: the echo colour. Unset or default background: none.
    const StyleColor fg = run.fg.value_or(StyleColor::role_echo());
    StyleColor bg = run.bg.value_or(StyleColor::default_background());
    if (bg.kind() == StyleColor::Kind::DefaultForeground) bg = StyleColor::default_background();
    const Style style{fg, bg};
    if (!line_.spans.empty() && line_.spans.back().style == style && line_.spans.back().end == start) {
      line_.spans.back().end = end;
    } else {
      line_.spans.push_back(VtSpan{style, start, end});
    }
    if (link != nullptr) {
      if (!line_.links.empty() && line_.links.back().end == start && line_.links.back().action == *link) {
        line_.links.back().end = end;
      } else {
        line_.links.push_back(LinkSpan{*link, start, end});
      }
    }
  }

  SharedStyledLine finish() {
    if (line_.text.empty()) {
      line_.spans.clear();
      line_.links.clear();
      line_.spans.push_back(VtSpan{Style{StyleColor::role_echo(), StyleColor::default_background()}, 0, 0});
    }
    SharedStyledLine out = share(LineParts{line_.text, line_.spans, line_.links, std::nullopt});
    line_.text.clear();
    line_.spans.clear();
    line_.links.clear();
    return out;
  }

 private:
  StyledLine line_;
};

}  // namespace

std::expected<void, PackedError> packed_validate(std::string_view text, std::span<const std::uint32_t> records,
                                                 std::size_t callback_count) {
  auto split = packed_split(records);
  if (!split) return std::unexpected(split.error());
  for (std::uint32_t units : split->sends) {
    // A command may hold line feeds: it is sent, not shown.
    if (auto command = packed_take_units(text, units, /*refuse_newline=*/false); !command) {
      return std::unexpected(command.error());
    }
  }
  auto end = read_lines(
      *split, text, callback_count, [](const PackedRun&) {}, [] {});
  if (!end) return std::unexpected(end.error());
  if (*end != split->head.size()) return std::unexpected(kTrailingRecords);
  if (!text.empty()) return std::unexpected(kTrailingText);
  return {};
}

std::expected<std::vector<SharedStyledLine>, PackedError> packed_echo_lines(std::string_view text,
                                                                            std::span<const std::uint32_t> records,
                                                                            const PackedCallbacks& callbacks) {
  auto split = packed_split(records);
  if (!split) return std::unexpected(split.error());

  std::vector<LinkAction> sends;
  sends.reserve(split->sends.size());
  for (std::uint32_t units : split->sends) {
    auto command = packed_take_units(text, units, /*refuse_newline=*/false);
    if (!command) return std::unexpected(command.error());
    sends.push_back(LinkAction::send(std::string(*command)));
  }

  // One assembler per thread: its containers keep the capacity of the
  // longest line seen, so steady echoing allocates per line only.
  thread_local LineAssembler assembler;
  std::vector<SharedStyledLine> lines;
  // Each line takes at least one word, so this never reserves past the table.
  lines.reserve(std::min<std::size_t>(split->lines, split->head.size()));
  LinkAction callback = LinkAction{LinkAction::Callback{callbacks.session, 0, callbacks.isolate_token}};
  auto& callback_id = std::get<LinkAction::Callback>(callback.value).callback;
  auto on_run = [&](const PackedRun& run) {
    const LinkAction* link = nullptr;
    if (run.link.kind == PackedLink::Kind::Send) {
      link = &sends[run.link.index];
    } else if (run.link.kind == PackedLink::Kind::Callback) {
      // The caller registered one id per element of the callbacks array.
      callback_id = run.link.index < callbacks.ids.size() ? callbacks.ids[run.link.index] : 0;
      link = &callback;
    }
    assembler.add(run, link);
  };
  auto done = read_lines(*split, text, callbacks.ids.size(), on_run, [&] { lines.push_back(assembler.finish()); });
  if (!done) {
    (void)assembler.finish();  // leave the assembler empty for the next call
    return std::unexpected(done.error());
  }
  return lines;
}

}  // namespace korvel::lines
