#pragma once

#include <memory>

#include "theme/color.h"

namespace korvel::theme::markdown {

struct MarkdownColors {
  Color text;
  Color link;
  Color link_highlight;
  Color code_background;
  Color code_text;
  friend bool operator==(const MarkdownColors&, const MarkdownColors&) = default;
};

// Colours before any display preferences are applied.
[[nodiscard]] MarkdownColors default_colors();

// The colours published last (the defaults until the first publish).
// A snapshot stays unchanged while the caller holds it.
[[nodiscard]] std::shared_ptr<const MarkdownColors> colors();
void publish_colors(MarkdownColors colors);

}  // namespace korvel::theme::markdown
