#include "core/widgets/markdown.h"

#include <charconv>
#include <cstdlib>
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

Document parse_expanded(std::string_view source) {
  Document doc = parse(source);
  if (source.find('<') != std::string_view::npos) expand_command_autolinks(doc.get());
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
  thread_local std::unordered_map<std::string, std::shared_ptr<const MarkdownDocument>> parsed;
  const std::string key(source);
  if (auto it = parsed.find(key); it != parsed.end()) return it->second;
  auto doc = build_document(source);
  parsed.emplace(key, doc);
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
