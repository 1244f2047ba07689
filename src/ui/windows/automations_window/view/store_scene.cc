/*
 * Builds the page of the session store from one snapshot of the window state. The constructor lays
 * out the whole page: a heading, then the published values of each producer as foldable rows, then
 * a card for each catalogue entry. The helpers above it make the parts, producer_rows for the
 * value trees and entry_card for the cards. Clicking a container sends ToggleStoreNode with the
 * row's identity, and which nodes are open is read from expanded_store_nodes, so the page keeps no
 * fold state of its own.
 */
#include "ui/windows/automations_window/view/scene_parts.h"

#include <fmt/format.h>

#include <chrono>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "core/store/runtime_catalogue.h"
#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/windows/automations_window/store_inspector/catalogue_texts.h"
#include "ui/windows/automations_window/store_inspector/json_rows.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::view {

namespace {

namespace si = store_inspector;

const QString kMono = QStringLiteral("Geist Mono");

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Returns the label it was given, so a label can be made, named and added in one expression.
QLabel* named(QLabel* l, const char* name) {
  l->setObjectName(QString::fromUtf8(name));
  return l;
}

// Gives a part of the page its own spacing: the page sets 24 px between blocks, while a block uses
// the smaller `spacing` between its own lines.
QVBoxLayout* block(QVBoxLayout* page, int spacing) {
  auto* column = new QVBoxLayout;
  column->setSpacing(spacing);
  page->addLayout(column);
  return column;
}

// Shows one producer's values in two steps: json_rows first flattens the tree to a plain list of
// rows, following the nodes that are open, and then each row becomes one line widget. Indentation
// is the only sign of nesting left.
void producer_rows(QVBoxLayout* column, const AutomationsWindow& w, const store::ProducerView& producer,
                   const Sink& sink) {
  std::vector<si::StoreRow> rows;
  si::json_rows(rows, w.expanded_store_nodes, producer.producer, "", producer.producer, 0, producer.tree);
  // Every open container shows up to 200 children and the first two
  // levels start open: a store of wide lists could ask for tens of
  // thousands of rows, so the scene stops at a number it builds at once.
  constexpr std::size_t kRowsBuilt = 1500;
  // With 1600 rows, `left` is 100: the list is cut to 1500 and a closing line tells of the 100,
  // which makes 1501 widgets. The count must be taken before the resize. The limit holds for each
  // producer separately, so three large ones can add up to 4503 lines.
  if (rows.size() > kRowsBuilt) {
    const std::size_t left = rows.size() - kRowsBuilt;
    rows.resize(kRowsBuilt);
    rows.push_back({si::StoreRow::Kind::More, 0, {}, false, {}, std::nullopt,
                    fmt::format("… {} more rows not shown; fold a container to see the ones below it", left)});
  }
  auto* values = new QVBoxLayout;
  values->setSpacing(2);
  for (const auto& row : rows) {
    if (row.kind == si::StoreRow::Kind::Container) {
      // The identity is copied into the callback, since `rows` is local and gone when the click
      // comes.
      auto* line = new ClickRow([sink, id = row.identity] { sink(message::ToggleStoreNode{id}); });
      line->setObjectName(QStringLiteral("store-container"));
      auto* h = new QHBoxLayout(line);
      h->setContentsMargins(row.indent + 4, 2, 4, 2);
      h->setSpacing(6);
      h->addWidget(glyph(row.open ? 0xF282 : 0xF285, 10, Tone::Muted));
      // A container without a key gets a bullet in its place, so the line still has something
      // before the summary.
      h->addWidget(row.key ? label(text_of(*row.key), 12, Tone::Regular, kMono) : label(QStringLiteral("•"), 12, Tone::Muted));
      h->addWidget(label(text_of(row.summary), 11, Tone::Muted));
      h->addStretch(1);
      values->addWidget(line);
    } else {
      // What is not a container is drawn as one line of text. The closing line about hidden rows
      // comes this way too, muted and under its own object name.
      const bool more = row.kind == si::StoreRow::Kind::More;
      auto* text = label(text_of(row.text), 12, more ? Tone::Muted : Tone::Regular, kMono);
      text->setObjectName(more ? QStringLiteral("store-more") : QStringLiteral("store-scalar"));
      text->setContentsMargins(row.indent + 4, 2, 4, 2);
      // With no minimum to speak of and an Ignored width, a long value is cut off at the edge and
      // does not force the page wider.
      text->setMinimumWidth(1);
      text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
      values->addWidget(text);
    }
  }
  column->addLayout(values);
}

// Makes the card for one entry: a line with kind, name, provenance, label and count, then shape
// and declaration if there are any, then the samples. Parts that are missing add no widget, apart
// from the name, which becomes an empty label. now_ms is the time the sample notes are worked out
// against.
QWidget* entry_card(const store::CatalogueEntryView& e, std::uint64_t now_ms) {
  const auto& look = view_kit::dialog_theme();
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("store-entry"));
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#store-entry { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(rgba(theme::to_qcolor(look.surface)), rgba(theme::to_qcolor(look.border))));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  first->addWidget(badge(text_of(si::kind_word(e.kind))), 0, Qt::AlignVCenter);
  first->addWidget(named(label(e.name ? text_of(*e.name) : QString(), 13, Tone::Regular, kMono), "store-entry-name"), 0,
                   Qt::AlignVCenter);
  first->addWidget(named(label(text_of(si::provenance_of(e)), 11, Tone::Faint),
                         "store-entry-provenance"),
                   0, Qt::AlignVCenter);
  // Both the slot and what it holds can be empty, so both are tested before the double
  // dereference. The same goes for the declaration in slot 0 further down.
  if (const auto& l = e.declared_texts[1]; l && *l) {
    first->addWidget(named(label(text_of(**l), 11, Tone::Faint, kMono), "store-entry-label"), 0, Qt::AlignVCenter);
  }
  first->addStretch(1);
  // A count of 0 shows no number at all; 3 shows as "×3", pushed to the right edge by the stretch
  // before it.
  if (e.count > 0) {
    first->addWidget(named(label(text_of(fmt::format("×{}", e.count)), 11, Tone::Muted), "store-entry-count"));
  }
  column->addLayout(first);
  if (e.shape) {
    auto* shape = named(label(text_of(fmt::format("shape: {}", *e.shape)), 11, Tone::Muted, kMono), "store-entry-shape");
    shape->setWordWrap(true);
    column->addWidget(shape);
  }
  if (const auto& d = e.declared_texts[0]; d && *d) {
    auto* declared = named(label(text_of(fmt::format("declared: {}", si::declaration_head(**d))), 11, Tone::Faint, kMono),
                           "store-entry-declared");
    declared->setWordWrap(true);
    column->addWidget(declared);
  }
  for (const auto& sample : si::recent_samples(e.samples)) {
    // The list of recent samples can have empty places, and these are passed over without leaving
    // a gap in the card.
    if (!sample) continue;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* meta = named(label(text_of(si::sample_meta(now_ms, *sample)), 11, Tone::Faint), "store-sample-meta");
    // The same width for every note makes the payloads beside them start at one common edge.
    meta->setFixedWidth(190);
    row->addWidget(meta, 0, Qt::AlignTop);
    auto* payload = named(label(text_of(sample->payload), 11, Tone::Regular, kMono), "store-sample-payload");
    payload->setWordWrap(true);
    payload->setMinimumWidth(1);
    payload->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(payload, 1);
    column->addLayout(row);
  }
  return card;
}

class StoreScene : public Scene {
 public:
  StoreScene(const AutomationsWindow& w, const Sink& sink) {
    QVBoxLayout* page = nullptr;
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(page, 24));
    auto* head = block(page, 10);
    head->addWidget(named(label(QStringLiteral("Session Store"), 30, Tone::Regular, QStringLiteral("Geist")), "scene-title"));
    auto* about = label(QStringLiteral("A live view of state updates, events, and messages published in this session"), 13,
                        Tone::Muted);
    about->setWordWrap(true);
    head->addWidget(about);
    head->addWidget(hrule());
    // Without a catalogue there is nothing to read below, so the page ends here with a waiting
    // note. This return is what lets the rest use w.catalogue without testing it again.
    if (!w.catalogue) {
      page->addWidget(named(label(QStringLiteral("Waiting for the session's first snapshot…"), 13, Tone::Muted),
                            "store-waiting"));
      page->addStretch(1);
      return;
    }
    // The clock is read once, so the sample notes of all cards are worked out from the same
    // moment, however long it takes to build them.
    const auto now_ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count());
    auto* published = block(page, 8);
    published->addWidget(section_label(QStringLiteral("Published state")));
    // The loop below adds nothing for an empty list, so this note is then the only thing under the
    // caption.
    if (w.catalogue->producers.empty()) {
      auto* none = label(QStringLiteral("Nothing is published yet. State appears here the moment a script or package sets it."),
                         13, Tone::Muted);
      none->setWordWrap(true);
      published->addWidget(named(none, "store-no-producers"));
    }
    for (const auto& producer : w.catalogue->producers) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(named(label(text_of(producer.producer), 14, Tone::Regular, kMono), "store-producer"), 0,
                     Qt::AlignVCenter);
      row->addStretch(1);
      row->addWidget(named(label(text_of(fmt::format("{} entries · {}", producer.usage.entries,
                                                     si::size_text(producer.usage.bytes))),
                                 12, Tone::Faint),
                           "store-producer-usage"),
                     0, Qt::AlignVCenter);
      published->addLayout(row);
      producer_rows(published, w, producer, sink);
    }
    auto* handles = block(page, 10);
    handles->addWidget(section_label(QStringLiteral("State, events & messages")));
    const auto& entries = w.catalogue->entries;
    if (entries.empty()) {
      auto* none = label(QStringLiteral("No interop handles seen yet. Declared handles, emitted events, and posted "
                                        "messages all appear here."),
                         13, Tone::Muted);
      none->setWordWrap(true);
      handles->addWidget(named(none, "store-no-entries"));
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // starts_group looks at the entry's place in the list, so the owner's name is put once above
      // a group and not on every card. This depends on the order of entries, which is kept as it
      // comes in the catalogue.
      if (si::starts_group(entries, i)) {
        auto* owner = named(label(text_of(entries[i].producer), 13, Tone::Muted, kMono), "store-owner");
        owner->setContentsMargins(0, 8, 0, 0);
        handles->addWidget(owner);
      }
      handles->addWidget(entry_card(entries[i], now_ms));
    }
    // Takes up the spare height, so that a short page stays at the top instead of spreading its
    // blocks apart.
    page->addStretch(1);
  }
  void sync(const AutomationsWindow&) override {}
};

}  // namespace

// The scene is made without a parent, so the caller has to put it into a layout or delete it.
Scene* make_store_scene(const AutomationsWindow& w, const Sink& sink) { return new StoreScene(w, sink); }

}  // namespace korvel::ui::automations_window::view
