// Column, Row, Stack and Container: the layout elements.

#include "core/widgets/builders.h"

namespace korvel::widgets {
namespace {

// Accepts a side's own name or the common word: with "left" and "right" as the sides, both "right"
// and "end" give End. A missing or unknown word gives no alignment rather than an error.
std::optional<Align> align_of(const std::optional<std::string>& word, std::string_view start, std::string_view end) {
  if (!word) return std::nullopt;
  if (*word == start || *word == "start") return Align::Start;
  if (*word == "center") return Align::Center;
  if (*word == end || *word == "end") return Align::End;
  return std::nullopt;
}

// Column and Row read the same props.
template <class Node>
BuildResult build_line(ops::OpCall& call, ElementListBox* list, v8::Local<v8::Object> props) {
  // Lives until the function returns, so the building flag covers every prop read below.
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  Node node;
  // The nodes leave the list before any prop is read, since reading may run script. The list
  // object is empty afterwards even if a read fails, but a refused build leaves it untouched.
  for (auto& item : list->items) node.children.push_back(std::move(item.node));
  list->items.clear();
  auto read = scope.reader(call, props);
  node.width = read.length("width");
  node.height = read.length("height");
  node.spacing = read.number("spacing");
  node.padding = read.number("padding");
  if (read.failed()) return v8::Undefined(call.isolate).As<v8::Value>();
  // Copied because node is moved into the call below, and a span over its own children would not
  // survive that. The copy shares the nodes themselves.
  std::vector<ElementPtr> children = node.children;
  return finish_build(call, *scope.state(), std::move(node), children);
}

}  // namespace

BuildResult build_column(ops::OpCall& call, ElementListBox* children, v8::Local<v8::Object> props) {
  return build_line<ColumnNode>(call, children, props);
}

BuildResult build_row(ops::OpCall& call, ElementListBox* children, v8::Local<v8::Object> props) {
  return build_line<RowNode>(call, children, props);
}

// Takes the list's nodes as build_line does, but StackNode has no spacing or padding, so it cannot
// use that template.
BuildResult build_stack(ops::OpCall& call, ElementListBox* list, v8::Local<v8::Object> props) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  StackNode node;
  for (auto& item : list->items) node.children.push_back(std::move(item.node));
  list->items.clear();
  auto read = scope.reader(call, props);
  node.width = read.length("width");
  node.height = read.length("height");
  if (read.failed()) return v8::Undefined(call.isolate).As<v8::Value>();
  std::vector<ElementPtr> children = node.children;
  return finish_build(call, *scope.state(), std::move(node), children);
}

BuildResult build_container(ops::OpCall& call, v8::Local<v8::Object> props, Element child) {
  BuildScope scope(call.isolate);
  if (auto refused = scope.refusal()) return std::unexpected(*refused);
  ContainerNode node;
  node.child = child.node;
  auto read = scope.reader(call, props);
  node.width = read.length("width");
  node.height = read.length("height");
  // Each axis has its own side names, so "top" given for align_x matches nothing and leaves it
  // unset.
  node.align_x = align_of(read.keyword("align_x"), "left", "right");
  node.align_y = align_of(read.keyword("align_y"), "top", "bottom");
  node.background = read.color("background");
  if (read.failed()) return v8::Undefined(call.isolate).As<v8::Value>();
  // One child as an array, for the same count: a child of count 4 and depth 2 makes a container of
  // 5 and 3. A null child is skipped, which leaves 1 and 1.
  const ElementPtr children[] = {child.node};
  return finish_build(call, *scope.state(), std::move(node), children);
}

}  // namespace korvel::widgets
