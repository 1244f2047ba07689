#pragma once

// Elements built directly, as the builders would leave them, and a layer
// of one pane that records what its widgets report.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "../qt_app.h"
#include "core/widgets/element.h"
#include "core/widgets/widget_root.h"
#include "support/widget_probes.h"
#include "theme/theme.h"
#include "ui/script_widgets/widget_layer.h"

namespace korvel::ui::script_widgets::testing {

using widgets::DynProp;
using widgets::ElementNode;
using widgets::ElementPtr;
using widgets::Length;

template <class Kind>
ElementPtr element(Kind kind) {
  return std::make_shared<ElementNode>(ElementNode{std::move(kind)});
}

inline ElementPtr text(std::string content) {
  widgets::TextNode node;
  node.joined = std::move(content);
  return element(std::move(node));
}

// A function handle that is never called: messages only carry it.
inline session::ScriptFunctionHandle function() { return std::make_shared<session::ScriptFunction>(); }

inline const std::string kToken = "7\x1fmain";

struct LayerTest : ::testing::Test {
  QApplication& qt = korvel::test::qt_app();
  widgets::WidgetRoot root;
  TextEditorStore editors;
  theme::Theme theme = theme::korvel();
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  WidgetLayer* layer = new WidgetLayer(host.get());
  std::vector<widgets::WidgetMessage> sent;

  LayerTest() {
    host->resize(400, 300);
    host->show();
    layer->setGeometry(0, 0, 400, 300);
  }
  void mount(const std::string& name, ElementPtr e, std::optional<std::uint32_t> pane = std::nullopt) {
    root.insert("{\"kind\":\"user\"}", name, std::move(e), pane);
  }
  void sync(std::uint32_t pane = 0, bool with_editors = true) {
    layer->sync(root.snapshot(), pane, theme, with_editors ? &editors : nullptr,
                [this](widgets::WidgetMessage m) { sent.push_back(std::move(m)); });
    settle();
  }
  static void settle() { korvel::test::settle(); }
  template <class W = QWidget>
  std::vector<W*> shown() const {
    // By their C++ type: the element widgets carry no meta-object of their own.
    std::vector<W*> out;
    for (auto* w : layer->findChildren<QWidget*>()) {
      if (auto* typed = dynamic_cast<W*>(w); typed != nullptr && w->isVisible()) out.push_back(typed);
    }
    return out;
  }
  QLabel* label(const QString& text) const {
    for (auto* l : shown<QLabel>()) {
      if (l->text() == text) return l;
    }
    return nullptr;
  }
};

}  // namespace korvel::ui::script_widgets::testing
