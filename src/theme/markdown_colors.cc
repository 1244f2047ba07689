/*
 * Keeps the current markdown colours behind one atomic shared pointer: publishing swaps in a new
 * immutable object, and readers keep the one they loaded.
 */
#include "theme/markdown_colors.h"

#include <atomic>

namespace korvel::theme::markdown {
namespace {

std::atomic<std::shared_ptr<const MarkdownColors>>& global() {
  // Built on the first call, so colors() has the defaults to return before anything is published.
  static std::atomic<std::shared_ptr<const MarkdownColors>> colors{
      std::make_shared<const MarkdownColors>(default_colors())};
  return colors;
}

}  // namespace

MarkdownColors default_colors() {
  const Color link = Color::from_rgb24(0x78c8e6);
  return MarkdownColors{Color::from_rgb24(0xcccccc), link, link.with_alpha(0.14F),
                        Color::from_rgb24(0x222222), Color::from_rgb24(0xd0d0d0)};
}

std::shared_ptr<const MarkdownColors> colors() { return global().load(); }

void publish_colors(MarkdownColors colors) {
  global().store(std::make_shared<const MarkdownColors>(colors));
}

}  // namespace korvel::theme::markdown
