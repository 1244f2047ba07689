#pragma once

// Markdown for script widgets: command autolinks (a bracketed command such
// as <go north> becomes a link that sends it), the links a document shows,
// and the document parsed once per source text.

#include <memory>
#include <string_view>
#include <vector>

#include "core/widgets/element.h"

namespace korvel::widgets {

// The links of `source` in document order, exactly those its widget shows.
// A document is cut where it grows past what one element may show (its
// size, nesting, table width and number of parts); the cut ends in "…".
[[nodiscard]] std::vector<MarkdownLink> extract_markdown_links(std::string_view source);

// The parsed document of `source`: its HTML (raw HTML left out, images
// without their sources, every link's address replaced by its index) and
// its links. The documents of the latest texts of each thread are kept, so
// the same text is parsed once while it is in use.
[[nodiscard]] std::shared_ptr<const MarkdownDocument> intern_markdown(std::string_view source);

// The address a link of a document's HTML carries, and back.
[[nodiscard]] std::string markdown_link_address(std::size_t index);
[[nodiscard]] std::optional<std::size_t> markdown_link_index(std::string_view address);

}  // namespace korvel::widgets
