#include "ui/windows/automations_window/view/scene_parts.h"

#include <fmt/format.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/store/runtime_catalogue.h"
#include "theme/builtins.h"
#include "ui/windows/automations_window/store_inspector/json_rows.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view {

namespace {

using model::NodeStatus;
namespace button = theme::builtins::button;

class StoreScene : public Scene {
 public:
  StoreScene(const AutomationsWindow& w, const Sink& sink) {
    QVBoxLayout* column = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(column, 2));
    Header header = scene_header(nullptr, nullptr);
    header.dot->hide();
    set_label(header.title, "Session Store");
    set_label(header.subtitle, "What scripts and the game's protocols publish in the live session");
    column->addWidget(header.widget);
    column->addSpacing(12);
    if (!w.catalogue || w.catalogue->producers.empty()) {
      column->addWidget(label(QStringLiteral("Nothing published yet. Connect the session to see its store."), 13,
                              Tone::Muted));
    } else {
      std::vector<store_inspector::StoreRow> rows;
      for (const auto& producer : w.catalogue->producers) {
        store_inspector::json_rows(rows, w.expanded_store_nodes, producer.producer, "", producer.producer, 0,
                                   producer.tree);
      }
      const QString mono = QStringLiteral("Geist Mono");
      // Every open container shows up to 200 children and the first two
      // levels start open: a store of wide lists could ask for tens of
      // thousands of rows, so the scene stops at a number it builds at once.
      constexpr std::size_t kRowsBuilt = 1500;
      if (rows.size() > kRowsBuilt) {
        const std::size_t left = rows.size() - kRowsBuilt;
        rows.resize(kRowsBuilt);
        rows.push_back({store_inspector::StoreRow::Kind::More, 0, {}, false, {}, std::nullopt,
                        fmt::format("… {} more rows not shown; fold a container to see the ones below it", left)});
      }
      for (const auto& row : rows) {
        if (row.kind == store_inspector::StoreRow::Kind::Container) {
          auto* line = new ClickRow([sink, id = row.identity] { sink(message::ToggleStoreNode{id}); });
          line->setObjectName(QStringLiteral("store-container"));
          auto* h = new QHBoxLayout(line);
          h->setContentsMargins(row.indent + 4, 2, 4, 2);
          h->setSpacing(6);
          h->addWidget(glyph(row.open ? 0xF282 : 0xF285, 10, Tone::Muted));
          h->addWidget(row.key ? label(QString::fromStdString(*row.key), 12, Tone::Regular, mono)
                               : label(QStringLiteral("•"), 12, Tone::Muted));
          h->addWidget(label(QString::fromStdString(row.summary), 11, Tone::Muted));
          h->addStretch(1);
          column->addWidget(line);
        } else {
          auto* text = label(QString::fromStdString(row.text), 12,
                             row.kind == store_inspector::StoreRow::Kind::More ? Tone::Muted : Tone::Regular, mono);
          text->setObjectName(row.kind == store_inspector::StoreRow::Kind::More ? QStringLiteral("store-more")
                                                                                 : QStringLiteral("store-scalar"));
          text->setContentsMargins(row.indent + 4, 2, 4, 2);
          column->addWidget(text);
        }
      }
    }
    column->addStretch(1);
  }
  void sync(const AutomationsWindow&) override {}
};

// A scene with one plain notice: the dashboard until it lands, the load
// errors, the package scenes still to come.

}  // namespace

Scene* make_store_scene(const AutomationsWindow& w, const Sink& sink) { return new StoreScene(w, sink); }

}  // namespace korvel::ui::automations_window::view
