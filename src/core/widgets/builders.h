#pragma once

// The element builders of the widgets extension, one op body each: they
// read their props once and return a new element object.

#include <string>

#include <v8.h>

#include "core/widgets/build_support.h"

namespace korvel::widgets {

BuildResult build_column(ops::OpCall& call, ElementListBox* children, v8::Local<v8::Object> props);
BuildResult build_row(ops::OpCall& call, ElementListBox* children, v8::Local<v8::Object> props);
BuildResult build_stack(ops::OpCall& call, ElementListBox* children, v8::Local<v8::Object> props);
BuildResult build_container(ops::OpCall& call, v8::Local<v8::Object> props, Element child);
BuildResult build_text(ops::OpCall& call, v8::Local<v8::Object> props, v8::Local<v8::Array> parts);
BuildResult build_progress_bar(ops::OpCall& call, v8::Local<v8::Object> props);
BuildResult build_button(ops::OpCall& call, v8::Local<v8::Object> props, Element child, std::string token);
BuildResult build_scrollable(ops::OpCall& call, v8::Local<v8::Object> props, Element child);
BuildResult build_modal(ops::OpCall& call, v8::Local<v8::Object> props, Element child, std::string token);
BuildResult build_markdown(ops::OpCall& call, v8::Local<v8::Object> props, std::string source, std::string token);
BuildResult build_text_editor(ops::OpCall& call, v8::Local<v8::Object> props, std::string token);
BuildResult build_map_view(ops::OpCall& call);

// The buffer a text editor edits: the isolate part of the token and the id,
// or a key of its own for an editor without one.
std::string text_editor_key(std::string_view token, const std::optional<std::string>& id);

}  // namespace korvel::widgets
