#pragma once

// The lifecycle operations of the widgets extension (mount, remove, hide,
// list, test), the isolate token, the element lists and link extraction.

#include <string>

#include <v8.h>

#include "core/widgets/build_support.h"

namespace korvel::widgets {

void widget_create(ops::OpCall& call, std::string creator, std::string name, Element element, std::int32_t target);
void widget_remove(ops::OpCall& call, std::string creator, std::string name);
void widget_set_enabled(ops::OpCall& call, std::string creator, std::string name, bool enabled);
v8::Local<v8::Value> widget_list(ops::OpCall& call, std::string creator);
bool widget_exists(ops::OpCall& call, std::string creator, std::string name);
v8::Local<v8::Value> widget_isolate_token(ops::OpCall& call);
BuildResult build_element_list(ops::OpCall& call);
void push_element(ops::OpCall& call, ElementListBox* list, Element element);
v8::Local<v8::Value> markdown_links(ops::OpCall& call, std::string source);

}  // namespace korvel::widgets
