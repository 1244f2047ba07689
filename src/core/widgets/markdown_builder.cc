// The Markdown element.

#include "core/widgets/builders.h"
#include "core/widgets/markdown.h"

namespace korvel::widgets {

BuildResult build_markdown(ops::OpCall& call, v8::Local<v8::Object> props, std::string source, std::string token) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  MarkdownNode node;
  // The document is shared between elements with the same text, so whatever differs per element,
  // such as size, handler and token, belongs in the node.
  node.document = intern_markdown(source);
  auto read = scope.reader(call, props);
  node.size = read.number("size");
  v8::Local<v8::Function> on_link;
  // A missing onLink leaves the handler unset; only the check below reveals a read that threw.
  if (read.function("onLink").ToLocal(&on_link)) node.on_link = scope.state()->hold(call.isolate, on_link);
  if (read.failed()) return v8::Undefined(call.isolate).As<v8::Value>();
  node.token = std::move(token);
  return finish_build(call, *scope.state(), std::move(node), {});
}

}  // namespace korvel::widgets
