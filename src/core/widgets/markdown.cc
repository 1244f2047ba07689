#include "core/widgets/markdown.h"

#include <charconv>
#include <cstdlib>
#include <list>
#include <string>
#include <unordered_map>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <fmt/format.h>

#include "base/unicode_space.h"

namespace korvel::widgets {
namespace {

constexpr std::string_view kLinkScheme = "korvel-link:";

struct NodeDeleter {
  void operator()(cmark_node* n) const { cmark_node_free(n); }
};
using Document = std::unique_ptr<cmark_node, NodeDeleter>;

// The dialect's extensions, in the order the parser tries them.
constexpr const char* kExtensions[] = {"table", "strikethrough", "tasklist"};

cmark_llist* dialect_extensions() {
  static cmark_llist* const list = [] {
    cmark_gfm_core_extensions_ensure_registered();
    cmark_llist* out = nullptr;
    for (const char* name : kExtensions) {
      if (cmark_syntax_extension* ext = cmark_find_syntax_extension(name)) {
        out = cmark_llist_append(cmark_get_default_mem_allocator(), out, ext);
      }
    }
    return out;
  }();
  return list;
}

Document parse(std::string_view text) {
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
  for (cmark_llist* it = dialect_extensions(); it != nullptr; it = it->next) {
    cmark_parser_attach_syntax_extension(parser, static_cast<cmark_syntax_extension*>(it->data));
  }
  cmark_parser_feed(parser, text.data(), text.size());
  Document doc(cmark_parser_finish(parser));
  cmark_parser_free(parser);
  return doc;
}

// The inner text of a raw HTML tag that stands for a command: "<" and an
// ASCII letter, nothing that could open an attribute value, close a tag or
// end the line, then ">".
std::optional<std::string_view> command_tag(std::string_view raw) {
  std::string_view t = trim_unicode_space(raw);
  if (t.size() < 3 || t.front() != '<' || t.back() != '>') return std::nullopt;
  const char first = t[1];
  if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return std::nullopt;
  const std::string_view inner = t.substr(1, t.size() - 2);
  if (inner.find_first_of("\n\r\"'/<=>") != std::string_view::npos) return std::nullopt;
  return inner;
}

cmark_node* command_link(std::string_view command) {
  const std::string text(command);
  cmark_node* link = cmark_node_new(CMARK_NODE_LINK);
  cmark_node_set_url(link, text.c_str());
  cmark_node* label = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(label, text.c_str());
  cmark_node_append_child(link, label);
  return link;
}

// An HTML block whose lines hold command tags is read again as Markdown
// with those lines written as links.
void rewrite_html_block(cmark_node* block) {
  const char* literal = cmark_node_get_literal(block);
  if (literal == nullptr) return;
  std::string_view rest(literal);
  std::string rewritten;
  bool any = false;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (auto inner = command_tag(line)) {
      rewritten += fmt::format("[{0}](<{0}>)\n", *inner);
      any = true;
    } else {
      rewritten += fmt::format("{}\n", line);
    }
  }
  if (!any) return;
  Document again = parse(rewritten);
  while (cmark_node* child = cmark_node_first_child(again.get())) {
    cmark_node_unlink(child);
    cmark_node_insert_before(block, child);
  }
  cmark_node_free(block);
}

// Turns every command tag of the document into a link.
void expand_command_autolinks(cmark_node* root) {
  std::vector<cmark_node*> inline_tags;
  std::vector<cmark_node*> blocks;
  cmark_iter* it = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    const auto type = cmark_node_get_type(n);
    if (type == CMARK_NODE_HTML_INLINE) {
      const char* literal = cmark_node_get_literal(n);
      if (literal != nullptr && command_tag(literal)) inline_tags.push_back(n);
    } else if (type == CMARK_NODE_HTML_BLOCK) {
      blocks.push_back(n);
    }
  }
  cmark_iter_free(it);
  for (cmark_node* n : inline_tags) {
    const auto inner = command_tag(cmark_node_get_literal(n));
    cmark_node_insert_before(n, command_link(*inner));
    cmark_node_free(n);
  }
  for (cmark_node* n : blocks) rewrite_html_block(n);
}

// What one element may show. The toolkit lays rich text out on the
// interface thread, in time that grows with the text, its nesting and its
// table cells; past these a document is cut and ends in a marker, so no
// script text can hold every window for long.
constexpr std::size_t kMaxSourceBytes = 64 * 1024;
constexpr int kMaxNesting = 12;  // quotes and lists inside each other
constexpr int kMaxTableColumns = 32;
constexpr std::size_t kMaxNodes = 8'000;
constexpr const char* kCutMarker = "\u2026";

// At most kMaxSourceBytes, cut at a line end where one is near, never
// inside a UTF-8 sequence.
std::string_view bounded_source(std::string_view source) {
  if (source.size() <= kMaxSourceBytes) return source;
  std::string_view head = source.substr(0, kMaxSourceBytes);
  if (const auto line = head.rfind('\n'); line != std::string_view::npos && line > kMaxSourceBytes / 2) {
    return head.substr(0, line + 1);
  }
  std::size_t end = head.size();
  while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80) --end;
  return head.substr(0, end);
}

cmark_node* marker_paragraph() {
  cmark_node* paragraph = cmark_node_new(CMARK_NODE_PARAGRAPH);
  cmark_node* text = cmark_node_new(CMARK_NODE_TEXT);
  cmark_node_set_literal(text, kCutMarker);
  cmark_node_append_child(paragraph, text);
  return paragraph;
}

bool is_nesting(cmark_node_type type) {
  return type == CMARK_NODE_BLOCK_QUOTE || type == CMARK_NODE_LIST || type == CMARK_NODE_ITEM;
}

// Replaces a block by the marker, or drops it where a marker may not
// stand (a list holds only items).
void cut_block(cmark_node* block) {
  cmark_node* parent = cmark_node_parent(block);
  if (parent != nullptr && cmark_node_get_type(parent) != CMARK_NODE_LIST) {
    cmark_node_insert_before(block, marker_paragraph());
  }
  cmark_node_free(block);
}

// Cuts what lies past the bounds: containers nested deeper than
// kMaxNesting, table columns past kMaxTableColumns, and every top-level
// block from the one holding the kMaxNodes-th node on.
void bound_document(cmark_node* root, bool source_cut) {
  std::vector<cmark_node*> too_deep;
  std::vector<cmark_node*> extra_cells;
  std::vector<cmark_node*> cut_tables;
  cmark_node* first_dropped = nullptr;
  std::size_t nodes = 0;
  int depth = 0;
  cmark_iter* it = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* n = cmark_iter_get_node(it);
    const auto type = cmark_node_get_type(n);
    if (ev == CMARK_EVENT_EXIT) {
      if (is_nesting(type)) --depth;
      continue;
    }
    if (++nodes > kMaxNodes && n != root) {
      cmark_node* top = n;
      while (cmark_node_parent(top) != root) top = cmark_node_parent(top);
      first_dropped = top;
      break;
    }
    if (is_nesting(type) && ++depth > kMaxNesting) {
      too_deep.push_back(n);
      --depth;
      cmark_iter_reset(it, n, CMARK_EVENT_EXIT);
      continue;
    }
    if (std::string_view(cmark_node_get_type_string(n)) == "table_row") {
      int column = 0;
      for (cmark_node* cell = cmark_node_first_child(n); cell != nullptr; cell = cmark_node_next(cell)) {
        if (++column > kMaxTableColumns) extra_cells.push_back(cell);
      }
      cmark_node* table = cmark_node_parent(n);
      if (column > kMaxTableColumns && (cut_tables.empty() || cut_tables.back() != table)) cut_tables.push_back(table);
    }
  }
  cmark_iter_free(it);
  for (cmark_node* cell : extra_cells) cmark_node_free(cell);
  for (cmark_node* table : cut_tables) {
    if (cmark_node_parent(table) != nullptr) cmark_node_insert_after(table, marker_paragraph());
  }
  for (cmark_node* n : too_deep) cut_block(n);
  if (first_dropped != nullptr) {
    while (cmark_node* next = cmark_node_next(first_dropped)) cmark_node_free(next);
    cmark_node_free(first_dropped);
  }
  if (first_dropped != nullptr || source_cut) cmark_node_append_child(root, marker_paragraph());
}

// One line of `text` from `at`, without its line break, and where the next starts.
std::string_view line_at(std::string_view text, std::size_t at, std::size_t& next) {
  const std::size_t end = text.find('\n', at);
  next = end == std::string_view::npos ? text.size() : end + 1;
  std::string_view line = text.substr(at, (end == std::string_view::npos ? text.size() : end) - at);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

bool is_fence(std::string_view line, std::string_view fence) {
  if (!line.starts_with(fence)) return false;
  line.remove_prefix(fence.size());
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The document without a metadata block at its very start: a line of
// "---" up to a line of "---" or "...", or "+++" up to "+++". Metadata is
// for tools, not readers; an unclosed fence, or one with a blank line right
// after it, is no metadata block and is shown as Markdown.
std::string_view without_front_matter(std::string_view source) {
  std::size_t next = 0;
  const std::string_view first = line_at(source, 0, next);
  const bool yaml = is_fence(first, "---");
  if (!yaml && !is_fence(first, "+++")) return source;
  std::size_t at = next;
  if (at >= source.size() || line_at(source, at, next).find_first_not_of(" \t") == std::string_view::npos) {
    return source;
  }
  for (; at < source.size(); at = next) {
    const std::string_view line = line_at(source, at, next);
    if (yaml ? is_fence(line, "---") || is_fence(line, "...") : is_fence(line, "+++")) return source.substr(next);
  }
  return source;
}

Document parse_expanded(std::string_view whole) {
  const std::string_view shown = without_front_matter(whole);
  const std::string_view source = bounded_source(shown);
  Document doc = parse(source);
  if (source.find('<') != std::string_view::npos) expand_command_autolinks(doc.get());
  bound_document(doc.get(), source.size() < shown.size());
  return doc;
}

// Walks the links in order: label text outside images, line breaks as one
// space, the address as the label of a link without text.
std::vector<MarkdownLink> links_of(cmark_node* root) {
  std::vector<MarkdownLink> out;
  std::optional<MarkdownLink> open;
  int images = 0;
  cmark_iter* it = cmark_iter_new(root);
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    cmark_node* n = cmark_iter_get_node(it);
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_LINK:
        if (ev == CMARK_EVENT_ENTER) {
          const char* url = cmark_node_get_url(n);
          open = MarkdownLink{"", url != nullptr ? url : ""};
        } else if (open) {
          if (open->label.empty()) open->label = open->url;
          out.push_back(std::move(*open));
          open.reset();
        }
        break;
      case CMARK_NODE_IMAGE:
        images = ev == CMARK_EVENT_ENTER ? images + 1 : std::max(0, images - 1);
        break;
      case CMARK_NODE_TEXT:
      case CMARK_NODE_CODE:
        if (open && images == 0) open->label += cmark_node_get_literal(n);
        break;
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
        if (open && images == 0) open->label += ' ';
        break;
      default: break;
    }
  }
  cmark_iter_free(it);
  return out;
}

std::shared_ptr<const MarkdownDocument> build_document(std::string_view source) {
  Document doc = parse_expanded(source);
  auto out = std::make_shared<MarkdownDocument>();
  out->links = links_of(doc.get());
  // Links carry their index, so a click names exactly one of them; images
  // load nothing.
  std::size_t index = 0;
  cmark_iter* it = cmark_iter_new(doc.get());
  for (cmark_event_type ev; (ev = cmark_iter_next(it)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* n = cmark_iter_get_node(it);
    if (cmark_node_get_type(n) == CMARK_NODE_LINK) {
      cmark_node_set_url(n, markdown_link_address(index++).c_str());
    } else if (cmark_node_get_type(n) == CMARK_NODE_IMAGE) {
      cmark_node_set_url(n, "");
    }
  }
  cmark_iter_free(it);
  char* html = cmark_render_html(doc.get(), CMARK_OPT_DEFAULT, dialect_extensions());
  out->html = html != nullptr ? html : "";
  std::free(html);
  return out;
}

}  // namespace

std::vector<MarkdownLink> extract_markdown_links(std::string_view source) {
  Document doc = parse_expanded(source);
  return links_of(doc.get());
}

std::shared_ptr<const MarkdownDocument> intern_markdown(std::string_view source) {
  // The documents of the latest texts, so a widget mounted again with the
  // same text costs a lookup; a script that renders a new text every
  // second (a clock) holds no more than the budget. An evicted document
  // lives on in the elements that show it.
  constexpr std::size_t kBudgetBytes = 8 * 1024 * 1024;
  constexpr std::size_t kMaxEntries = 512;
  struct Entry {
    std::string source;
    std::shared_ptr<const MarkdownDocument> document;
    std::size_t bytes = 0;
  };
  struct Cache {
    std::list<Entry> recent;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> by_source;
    std::size_t bytes = 0;
  };
  thread_local Cache cache;
  if (auto it = cache.by_source.find(source); it != cache.by_source.end()) {
    cache.recent.splice(cache.recent.begin(), cache.recent, it->second);
    return it->second->document;
  }
  auto doc = build_document(source);
  std::size_t bytes = source.size() + doc->html.size();
  for (const auto& link : doc->links) bytes += link.label.size() + link.url.size();
  // A text larger than the whole budget is not kept.
  if (bytes > kBudgetBytes) return doc;
  cache.recent.push_front(Entry{std::string(source), doc, bytes});
  cache.by_source.emplace(cache.recent.front().source, cache.recent.begin());
  cache.bytes += bytes;
  while (cache.bytes > kBudgetBytes || cache.recent.size() > kMaxEntries) {
    const Entry& last = cache.recent.back();
    cache.bytes -= last.bytes;
    cache.by_source.erase(last.source);
    cache.recent.pop_back();
  }
  return doc;
}

std::string markdown_link_address(std::size_t index) { return fmt::format("{}{}", kLinkScheme, index); }

std::optional<std::size_t> markdown_link_index(std::string_view address) {
  if (!address.starts_with(kLinkScheme)) return std::nullopt;
  address.remove_prefix(kLinkScheme.size());
  std::size_t index = 0;
  const auto [ptr, ec] = std::from_chars(address.data(), address.data() + address.size(), index);
  if (ec != std::errc() || ptr != address.data() + address.size()) return std::nullopt;
  return index;
}

}  // namespace korvel::widgets
