#pragma once

// A script runtime with the program's extensions and the widgets extension
// over one registry, with the raw ops as `globalThis.ops`.

#include <memory>

#include "../ops/korvel_ops_fixture.h"
#include "core/widgets/widget_root.h"
#include "core/widgets/widgets_extension.h"

namespace korvel::widgets::testing {

class WidgetsTest : public ops::testing::KorvelOpsTest {
 protected:
  WidgetRoot root;

  std::unique_ptr<script::js_runtime::ScriptRuntime> make_widgets(
      session::IsolateId isolate = session::IsolateId::main(), ops::KorvelGrants grants = ops::KorvelGrants::all(),
      std::chrono::milliseconds call_limit = std::chrono::seconds(20)) {
    auto built = ops::build_isolate_extensions(session, kOwnId, isolate, grants, (home() / "data").string(), [this] {
      std::vector<script::js_runtime::Extension> out;
      out.push_back(widgets_extension(root, {}));
      return out;
    });
    built.extensions.push_back(ops::testing::raw_ops_extension());
    script::js_runtime::ScriptRuntimeOptions options;
    options.extensions = std::move(built.extensions);
    options.limits.call = call_limit;
    last_instance = built.instance;
    return make_runtime(std::move(options));
  }

  // The element mounted under `name` by the user's surface.
  ElementPtr mounted(const std::string& name, const std::string& creator = R"({"kind":"user"})") const {
    auto snapshot = root.snapshot();
    auto it = snapshot->find({creator, name});
    return it == snapshot->end() ? nullptr : it->second.element;
  }
};

}  // namespace korvel::widgets::testing
