#pragma once

// One line of output as it travels from the escape processor (or the
// client's own notices) through the runtime to the terminal buffer. A line
// is never changed once handed on: every edit returns a new line, and lines
// cross threads as `SharedStyledLine` (atomic reference count).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::lines {

// Immutable shared text: copying a link or an operation payload copies only
// the reference.
using SharedText = std::shared_ptr<const std::string>;

inline SharedText make_shared_text(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// One colour of a style, packed into four bytes: the kind and up to three
// payload bytes. Unused payload bytes are always zero, so equality is
// byte-wise equality of kind and payload.
class StyleColor {
 public:
  enum class Kind : std::uint8_t {
    Ansi = 0,               // index 0-7, bright
    Rgb = 1,                // red, green, blue
    RoleEcho = 2,           // the client's own notices
    RoleOutput = 3,         // the echo of commands the user sent
    RoleWarn = 4,           // warnings
    DefaultForeground = 5,  // bold
    DefaultBackground = 6,
  };

  // The default foreground without bold.
  constexpr StyleColor() = default;

  static constexpr StyleColor ansi(std::uint8_t index, bool bright) {
    return StyleColor(Kind::Ansi, static_cast<std::uint8_t>(index & 7u), bright ? 1 : 0, 0);
  }
  static constexpr StyleColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return StyleColor(Kind::Rgb, r, g, b);
  }
  static constexpr StyleColor role_echo() { return StyleColor(Kind::RoleEcho, 0, 0, 0); }
  static constexpr StyleColor role_output() { return StyleColor(Kind::RoleOutput, 0, 0, 0); }
  static constexpr StyleColor role_warn() { return StyleColor(Kind::RoleWarn, 0, 0, 0); }
  static constexpr StyleColor default_foreground(bool bold = false) {
    return StyleColor(Kind::DefaultForeground, bold ? 1 : 0, 0, 0);
  }
  static constexpr StyleColor default_background() {
    return StyleColor(Kind::DefaultBackground, 0, 0, 0);
  }

  constexpr Kind kind() const { return static_cast<Kind>(bits_ & 0xFFu); }
  constexpr bool is_role() const {
    const Kind k = kind();
    return k == Kind::RoleEcho || k == Kind::RoleOutput || k == Kind::RoleWarn;
  }
  // Ansi only.
  constexpr std::uint8_t ansi_index() const { return byte1(); }
  // Ansi: bright; DefaultForeground: bold; false for every other kind.
  constexpr bool bright() const {
    return (kind() == Kind::Ansi && byte2() != 0) ||
           (kind() == Kind::DefaultForeground && byte1() != 0);
  }
  // Rgb only.
  constexpr std::uint8_t red() const { return byte1(); }
  constexpr std::uint8_t green() const { return byte2(); }
  constexpr std::uint8_t blue() const { return byte3(); }

  // The four bytes as one word: kind in the low byte, payload above.
  constexpr std::uint32_t packed() const { return bits_; }

  friend constexpr bool operator==(const StyleColor&, const StyleColor&) = default;

 private:
  // Kept as one word so that styles copy and compare as plain integers.
  constexpr StyleColor(Kind kind, std::uint8_t p1, std::uint8_t p2, std::uint8_t p3)
      : bits_(static_cast<std::uint32_t>(kind) | (std::uint32_t{p1} << 8) |
              (std::uint32_t{p2} << 16) | (std::uint32_t{p3} << 24)) {}

  // The payload bytes.
  constexpr std::uint8_t byte1() const { return static_cast<std::uint8_t>(bits_ >> 8); }
  constexpr std::uint8_t byte2() const { return static_cast<std::uint8_t>(bits_ >> 16); }
  constexpr std::uint8_t byte3() const { return static_cast<std::uint8_t>(bits_ >> 24); }

  std::uint32_t bits_ = static_cast<std::uint32_t>(Kind::DefaultForeground);
};

// Foreground and background. Bold is not a separate attribute: it is the
// bright flag of an Ansi foreground or the bold flag of DefaultForeground.
struct Style {
  StyleColor fg = StyleColor::default_foreground(false);
  StyleColor bg = StyleColor::default_background();

  friend constexpr bool operator==(const Style&, const Style&) = default;
};

inline constexpr Style kDefaultStyle{};

// One style run over the byte range [start, end) of a line's text.
struct VtSpan {
  Style style;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const VtSpan&, const VtSpan&) = default;
};

// What a link does when followed. Texts are shared, never copied.
struct LinkAction {
  // A command from a script; trusted.
  struct Send {
    SharedText command;
  };
  // An "http://" or "https://" address announced by the server.
  struct ServerUrl {
    SharedText url;
  };
  // A command the server proposes to send for the user ("send:" links).
  struct ServerSend {
    SharedText command;
  };
  // A script callback: the session whose script made the link, the callback
  // number and the token naming the isolate instance that made it.
  struct Callback {
    std::uint32_t session = 0;
    std::uint64_t callback = 0;
    SharedText isolate_token;
  };

  std::variant<Send, ServerUrl, ServerSend, Callback> value;

  static LinkAction send(std::string command) { return {Send{make_shared_text(std::move(command))}}; }
  static LinkAction server_url(std::string url) {
    return {ServerUrl{make_shared_text(std::move(url))}};
  }
  static LinkAction server_send(std::string command) {
    return {ServerSend{make_shared_text(std::move(command))}};
  }
  static LinkAction callback(std::uint32_t session, std::uint64_t number, std::string token) {
    return {Callback{session, number, make_shared_text(std::move(token))}};
  }

  // Same kind and equal values (texts compared by content).
  friend bool operator==(const LinkAction& a, const LinkAction& b);
};

// A clickable range [start, end) of a line's text; never empty.
struct LinkSpan {
  LinkAction action;
  std::size_t start = 0;
  std::size_t end = 0;

  friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

struct StyledLine;
using SharedStyledLine = std::shared_ptr<const StyledLine>;

// All ranges are half-open byte ranges into `text` on character boundaries.
// Runs are ordered by start and never overlap; links never overlap.
//
// The containers take a memory resource so that a shared line can keep its
// text, runs and links in the same allocation as the line itself (see
// `share`). A line made any other way, and every copy of a line, uses the
// default (heap) resource.
struct StyledLine {
  std::pmr::string text;
  std::pmr::vector<VtSpan> spans;
  std::pmr::vector<LinkSpan> links;
  // The line as received (escape sequences kept, CR and LF left out), only
  // while raw capture was on.
  std::optional<std::string> raw;

  friend bool operator==(const StyledLine&, const StyledLine&) = default;

  // A line in one role colour (`fg`) on the default background, with every
  // control character but TAB removed. Always exactly one run, even when
  // empty.
  static StyledLine from_role_str(std::string_view text, StyleColor role);

  // This line followed by `other`; the other's runs and links move up by
  // this text's length. Raw texts are joined when present.
  StyledLine append(const StyledLine& other) const;

  // Replaces [start, end) by `text` in `style` (start == end inserts).
  // Offsets are clamped to the text and moved down to character boundaries.
  StyledLine insert(std::string_view text, std::size_t start, std::size_t end,
                    const Style& style) const;

  // Gives [start, end) the one given style; text, links and raw unchanged.
  StyledLine highlight(std::size_t start, std::size_t end, const Style& style) const;

  // The link list after [start, end) is replaced by `inserted_len` bytes:
  // heads before start kept, tails after end moved; the inserted bytes get
  // no link. Not sorted: each link's head comes before its tail.
  static std::pmr::vector<LinkSpan> remap_links(std::span<const LinkSpan> links, std::size_t start,
                                                std::size_t end, std::size_t inserted_len);

  // `offset` clamped to the text and moved down to the start of the
  // character it falls in.
  std::size_t boundary_at_or_before(std::size_t offset) const;
};

// What a shared line is made of: views of the text, runs and links (copied)
// and the raw text (moved).
struct LineParts {
  std::string_view text;
  std::span<const VtSpan> spans;
  std::span<const LinkSpan> links;
  std::optional<std::string> raw;
};

// A shared line in one allocation: the reference counts, the line, its text
// (unless short enough to sit inside the string), its runs and its links,
// sized exactly. Only the raw text, when present, keeps its own allocation.
// The line in the block is const; copying it out yields an ordinary line.
SharedStyledLine share(LineParts parts);
SharedStyledLine share(const StyledLine& line);
SharedStyledLine share(StyledLine&& line);
// `share(StyledLine::from_role_str(text, role))`, without building the line
// first when the text is printable ASCII (as commands and notices mostly are).
SharedStyledLine share_role_str(std::string_view text, StyleColor role);

// A hint that `line` is about to be read on this thread: a line made on
// another thread (the connection's) is fetched into this core's cache while
// the work before it runs, instead of stalling its first reader. Reads
// nothing; harmless for any line, and for null.
void prefetch(const SharedStyledLine& line) noexcept;

}  // namespace korvel::lines
