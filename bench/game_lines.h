#pragma once

// Lines of the kinds games send, 80 bytes of text each, for the terminal
// buffer's benchmarks: plain text, one or two colour runs, a line cut into
// many runs, and a line with one link. The runs are those the escape
// processor makes for such lines when each colour change comes with text.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/lines/styled_line.h"

namespace bench {

enum class LineKind : int { Plain, OneRun, TwoRuns, ManyRuns, OneLink };

inline constexpr std::array kLineKinds{LineKind::Plain, LineKind::OneRun, LineKind::TwoRuns, LineKind::ManyRuns,
                                       LineKind::OneLink};

inline constexpr std::size_t kLineTextBytes = 80;

inline const char* line_kind_name(LineKind kind) {
  switch (kind) {
    case LineKind::Plain: return "plain";
    case LineKind::OneRun: return "one_run";
    case LineKind::TwoRuns: return "two_runs";
    case LineKind::ManyRuns: return "many_runs";
    case LineKind::OneLink: return "one_link";
  }
  return "?";
}

// The text of line `n`: a varied sentence cut or filled to 80 bytes.
inline std::string game_text(std::size_t n) {
  static constexpr std::string_view kSentences[] = {
      "The goblin hits you with a rusty dagger for ",
      "Gandalf tells you: meet me at the fountain in the square, bring ",
      "You receive ",
      "A cold wind blows through the narrow alley as the guard counts ",
      "[Newbie] Arlen: does anyone know where to buy bread? I have ",
  };
  std::string text(kSentences[n % std::size(kSentences)]);
  text += std::to_string((n * 7919) % 1000);
  text += " coins, and the crowd murmurs while the bells of the old tower ring out";
  text.resize(kLineTextBytes, '.');
  return text;
}

inline korvel::lines::Style fg(korvel::lines::StyleColor color) {
  return {color, korvel::lines::StyleColor::default_background()};
}

// Line `n` of the given kind.
inline korvel::lines::StyledLine game_line(LineKind kind, std::size_t n) {
  using korvel::lines::LinkAction;
  using korvel::lines::LinkSpan;
  using korvel::lines::StyleColor;
  using korvel::lines::VtSpan;
  korvel::lines::StyledLine line;
  line.text = game_text(n);
  const std::size_t size = line.text.size();
  const auto colour = StyleColor::ansi(static_cast<std::uint8_t>(n % 8), n % 3 == 0);
  switch (kind) {
    case LineKind::Plain:
      line.spans.push_back(VtSpan{korvel::lines::kDefaultStyle, 0, size});
      break;
    case LineKind::OneRun:
      line.spans.push_back(VtSpan{fg(colour), 0, size});
      break;
    case LineKind::TwoRuns:
      // A coloured speaker, then the default colour.
      line.spans.push_back(VtSpan{fg(colour), 0, 12});
      line.spans.push_back(VtSpan{korvel::lines::kDefaultStyle, 12, size});
      break;
    case LineKind::ManyRuns:
      // A status line: twelve coloured fields, one on a background.
      for (std::size_t i = 0; i < 12; ++i) {
        const auto field = StyleColor::ansi(static_cast<std::uint8_t>((n + i) % 8), i % 2 == 0);
        const auto bg = i == 5 ? StyleColor::ansi(4, false) : StyleColor::default_background();
        line.spans.push_back(VtSpan{{field, bg}, i * size / 12, (i + 1) * size / 12});
      }
      break;
    case LineKind::OneLink:
      // A word the server made clickable, as a "send:" link of its own.
      line.spans.push_back(VtSpan{fg(colour), 0, size});
      line.links.push_back(LinkSpan{LinkAction::server_send("look at the fountain"), 4, 10});
      break;
  }
  return line;
}

}  // namespace bench
