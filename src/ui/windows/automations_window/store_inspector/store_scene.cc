/*
 * Builds the scene that shows a session's published values and its handles, and keeps it up to
 * date. `sync` takes over new window state and either draws at once or arms a single-shot timer,
 * so that a burst of snapshots costs one draw. A draw hashes the parts of the snapshot that decide
 * which widgets exist: another hash rebuilds the body, the same hash rewrites label texts and
 * value rows in place. A second timer moves the sample ages on between draws. Value rows sit in a
 * vector shared by the scene and the list's callbacks, so refilling it changes what is painted.
 */
#include "ui/windows/automations_window/store_inspector/store_scene.h"

#include "ui/windows/automations_window/view/scene_parts.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "core/store/runtime_catalogue.h"
#include "theme/qt_style.h"
#include "ui/view_kit/dialog_theme.h"
#include "ui/view_kit/layout.h"
#include "ui/view_kit/region.h"
#include "ui/view_kit/row_list.h"
#include "ui/view_kit/rule.h"
#include "ui/windows/automations_window/store_inspector/catalogue_texts.h"
#include "ui/windows/automations_window/store_inspector/json_rows.h"
#include "ui/windows/automations_window/view/common.h"

namespace korvel::ui::automations_window::store_inspector {

// The window's shared view parts.
using namespace view;

namespace {

namespace si = store_inspector;

const QString kMono = QStringLiteral("Geist Mono");

QString text_of(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
// A value of a megabyte is cut before it is measured: one line shows.
QString shown_text(std::string_view s) { return text_of(s.substr(0, std::min<std::size_t>(s.size(), 1024))); }

// Hands the same label back, so naming it can be nested inside an `addWidget` call.
QLabel* named(QLabel* l, const char* name) {
  l->setObjectName(QString::fromUtf8(name));
  return l;
}

// `addLayout` gives the column to the page. The spacing holds inside the block; the gap between
// blocks stays the page's own.
QVBoxLayout* block(QVBoxLayout* page, int spacing) {
  auto* column = new QVBoxLayout;
  column->setSpacing(spacing);
  page->addLayout(column);
  return column;
}

// Value rows made at most for one producer; those past it are counted.
constexpr std::size_t kRowsMade = 1500;

using SharedRows = std::shared_ptr<std::vector<si::StoreRow>>;

// One producer's value rows, painted: a store of wide lists costs the
// rows on screen. A press on a container's row folds or opens it. The
// rows themselves are filled (and refilled) by `fill_values`.
QFont value_font() {
  // Used both to paint the rows and to measure their height in `fill_values`, so the two can't
  // drift apart.
  QFont mono;
  mono.setFamily(kMono);
  mono.setPixelSize(12);
  return mono;
}

// The callbacks share ownership of `rows`, so the vector lives as long as the list does. They
// index it without a bounds check: the row count last given to `set_rows` must match the vector's
// size.
view_kit::RowList* values_list(const SharedRows& rows, const Sink& sink) {
  const QFont mono = value_font();
  QFont small;
  small.setPixelSize(11);
  QFont icons;
  icons.setFamily(QStringLiteral("bootstrap-icons"));
  icons.setPixelSize(10);
  auto* list = new view_kit::RowList(
      [rows, mono, small, icons](QPainter& p, const QRect& rect, std::size_t i, view_kit::RowList::RowState state) {
        const auto& row = (*rows)[i];
        // Each piece of text moves `x` on, so the order of the `text_at` calls is the order on
        // screen. With the rect at 0 and an indent of 16 the first piece starts at 20; if it is 50
        // wide, the next starts at 76.
        int x = rect.left() + row.indent + 4;
        const int right = rect.right() - 4;
        const auto text_at = [&](const QFont& font, TextStyle tone, const QString& text) {
          p.setFont(font);
          p.setPen(tone_color(tone));
          // A deep indent or a long key can put `x` past the right edge; the room is then 0 rather
          // than a negative width.
          const int room = std::max(0, right - x);
          const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, room);
          p.drawText(QRect(x, rect.top(), room, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
          x += QFontMetrics(font).horizontalAdvance(shown) + 6;
        };
        if (row.kind != si::StoreRow::Kind::Container) {
          // A row that is no container is one piece of text, without icon, key or hover mark.
          text_at(mono, row.kind == si::StoreRow::Kind::More ? TextStyle::Secondary : TextStyle::Default, shown_text(row.text));
          return;
        }
        // Painted before the texts, so that the mark lies under them.
        if (state.hovered) {
          p.setPen(Qt::NoPen);
          p.setBrush(QColor(255, 255, 255, 20));
          p.drawRoundedRect(QRectF(rect), 4, 4);
        }
        text_at(icons, TextStyle::Secondary, QString(QChar(row.open ? 0xF282 : 0xF285)));
        if (row.key) {
          text_at(mono, TextStyle::Default, shown_text(*row.key));
        } else {
          text_at(mono, TextStyle::Secondary, QStringLiteral("•"));
        }
        text_at(small, TextStyle::Secondary, text_of(row.summary));
      },
      [rows, sink](std::size_t i, QPoint) {
        // Nothing folds here. The press sends the row's identity, and the rows change once `sync`
        // sees a different `expanded_store_nodes`.
        if ((*rows)[i].kind == si::StoreRow::Kind::Container) sink(message::ToggleStoreNode{(*rows)[i].identity});
      },
      [rows](std::size_t i) { return (*rows)[i].kind == si::StoreRow::Kind::Container; });
  list->setObjectName(QStringLiteral("store-values"));
  // Describes a row by its whole text, without the cut at 1024 bytes that painting makes.
  list->set_describe([rows](std::size_t i) {
    const auto& row = (*rows)[i];
    if (row.kind != si::StoreRow::Kind::Container) return text_of(row.text);
    return text_of(fmt::format("{} {}", row.key.value_or("•"), row.summary));
  });
  return list;
}

void fill_values(view_kit::RowList* list, const SharedRows& rows, const std::set<std::string>& expanded,
                 const store::ProducerView& producer) {
  // Emptied in place, not swapped for a new vector: the list's callbacks hold this very one.
  rows->clear();
  // Every open container shows up to 200 children and the first two
  // levels start open: a store of wide lists could ask for tens of
  // thousands of rows; past a number they are counted, not made.
  si::RowBudget budget{kRowsMade};
  si::json_rows(*rows, expanded, producer.producer, "", producer.producer, 0, producer.tree, &budget);
  if (budget.left_out > 0) {
    // Comes on top of the budget, so the list can be one row longer than `kRowsMade`. Being no
    // container, it doesn't react to a press.
    rows->push_back({si::StoreRow::Kind::More, 0, {}, false, {}, std::nullopt,
                     fmt::format("… {} more rows not shown; fold a container to see the ones below it",
                                 budget.left_out)});
  }
  // Has to follow the last change to `rows`: the size of this vector of heights tells the list how
  // many rows there are.
  list->set_rows(std::vector<int>(rows->size(), QFontMetrics(value_font()).height() + 4), 2);
}

// The labels of a handle's card that a newer snapshot of the same handle
// changes.
struct CardTexts {
  // Stays null when the handle's count was 0 as the card was built.
  QLabel* count = nullptr;
  // Runs parallel to `payloads`: the same index in both belongs to the same sample.
  std::vector<QLabel*> metas;
  std::vector<QLabel*> payloads;
};

// Builds the card and notes in `texts` the labels that `refresh` may rewrite. The other texts on
// the card are part of `shape_of`, so a change to one of them rebuilds the page. A new text that
// can change needs a place in one of the two, or it goes stale on screen.
QWidget* entry_card(const store::CatalogueEntryView& e, std::uint64_t now_ms, CardTexts& texts) {
  const auto& look = view_kit::dialog_theme();
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("store-entry"));
  // Asks Qt to paint the style sheet's background on a plain QWidget. The `#store-entry` selector
  // below keeps the border off the labels inside the card.
  card->setAttribute(Qt::WA_StyledBackground);
  card->setStyleSheet(QStringLiteral("#store-entry { background: %1; border: 1px solid %2; border-radius: 8px; }")
                          .arg(rgba(theme::to_qcolor(look.surface)), rgba(theme::to_qcolor(look.border))));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(10, 8, 10, 8);
  column->setSpacing(4);
  auto* first = new QHBoxLayout;
  first->setSpacing(8);
  first->addWidget(badge(text_of(si::kind_word(e.kind))), 0, Qt::AlignVCenter);
  first->addWidget(named(label(e.name ? text_of(*e.name) : QString(), 13, TextStyle::Default, kMono), "store-entry-name"), 0,
                   Qt::AlignVCenter);
  first->addWidget(named(label(text_of(si::provenance_of(e)), 11, TextStyle::Faint),
                         "store-entry-provenance"),
                   0, Qt::AlignVCenter);
  // Both levels are tested, as the outer one can be set and still hold nothing.
  if (const auto& l = e.declared_texts[1]; l && *l) {
    first->addWidget(named(label(text_of(**l), 11, TextStyle::Faint, kMono), "store-entry-label"), 0, Qt::AlignVCenter);
  }
  first->addStretch(1);
  // Without a label for 0, the step from 0 to 1 has to rebuild the page; `shape_of` mixes in
  // whether the count is above 0 for that.
  if (e.count > 0) {
    texts.count = named(label(text_of(fmt::format("×{}", e.count)), 11, TextStyle::Secondary), "store-entry-count");
    first->addWidget(texts.count);
  }
  column->addLayout(first);
  if (e.shape) {
    auto* shape = named(label(text_of(fmt::format("shape: {}", *e.shape)), 11, TextStyle::Secondary, kMono), "store-entry-shape");
    shape->setWordWrap(true);
    column->addWidget(shape);
  }
  if (const auto& d = e.declared_texts[0]; d && *d) {
    auto* declared = named(label(text_of(fmt::format("declared: {}", si::declaration_head(**d))), 11, TextStyle::Faint, kMono),
                           "store-entry-declared");
    declared->setWordWrap(true);
    column->addWidget(declared);
  }
  for (const auto& sample : si::recent_samples(e.samples)) {
    // An empty sample gets no labels, so `metas` can be shorter than the list of samples. Whoever
    // pairs the two again must skip the empty ones as well.
    if (!sample) continue;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* meta = named(label(text_of(si::sample_meta(now_ms, *sample)), 11, TextStyle::Faint), "store-sample-meta");
    // One width for every age line, so the payloads beside them start in one column.
    meta->setFixedWidth(190);
    texts.metas.push_back(meta);
    row->addWidget(meta, 0, Qt::AlignTop);
    auto* payload = named(label(text_of(sample->payload), 11, TextStyle::Default, kMono), "store-sample-payload");
    payload->setWordWrap(true);
    // The width a long payload would like is ignored: it wraps in the room that is left instead of
    // widening the page.
    payload->setMinimumWidth(1);
    payload->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts.payloads.push_back(payload);
    row->addWidget(payload, 1);
    column->addLayout(row);
  }
  return card;
}

// Wall-clock time, for the sample ages. The redraw gap is measured on the steady clock instead,
// which a change of the system time doesn't move.
std::uint64_t now_ms() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
}

// A script may publish 20 times a second: the scene draws a new snapshot
// at most this often. Folding a row is drawn at once.
constexpr std::chrono::milliseconds kRedrawGap{250};
// Sample ages ("12s ago") move on while the scene stays open.
constexpr std::chrono::milliseconds kAgeTick{1000};
// Handle cards past this many are counted, not built.
constexpr std::size_t kCardsBuilt = 200;

// The heading is built once; the body below it is replaced whenever the shape changes.
// `ages_shown_`, `producers_` and `cards_` hold plain pointers to widgets inside that body, so
// they are valid until the next rebuild and must be emptied with it.
class StoreScene : public Scene {
 public:
  StoreScene(const State& w, const Sink& sink) : sink_(sink) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(pane_column(page_, 24));
    auto* head = block(page_, 10);
    head->addWidget(named(label(QStringLiteral("Session Store"), 30, TextStyle::Default, QStringLiteral("Geist")), "scene-title"));
    auto* about = label(QStringLiteral("A live view of state updates, events, and messages published in this session"), 13,
                        TextStyle::Secondary);
    about->setWordWrap(true);
    head->addWidget(about);
    head->addWidget(view_kit::rule());
    page_->addStretch(1);
    // One shot per arming: however many snapshots come in during the gap, a single draw follows.
    redraw_.setSingleShot(true);
    QObject::connect(&redraw_, &QTimer::timeout, this, [this] { draw(); });
    QObject::connect(&ages_, &QTimer::timeout, this, [this] { refresh_ages(); });
    take(w);
    draw();
  }

  // Snapshots are compared by pointer, so new content must arrive as a new object. Say one is
  // drawn at 0 ms and others come at 100 and 180: the first of these arms the timer for 150 ms,
  // the second just replaces `catalogue_`, and the timer then draws the newer one.
  void sync(const State& w) override {
    const bool folded = w.expanded_store_nodes != expanded_;
    if (w.catalogue == catalogue_ && !folded) return;
    // Must be read before `take` overwrites `catalogue_`. The first snapshot replaces the waiting
    // line without sitting out the gap.
    const bool first = !catalogue_;
    take(w);
    const auto since = std::chrono::steady_clock::now() - drawn_at_;
    if (folded || first || since >= kRedrawGap) {
      draw();
    } else if (!redraw_.isActive()) {
      // Rounded up to whole milliseconds so the wait isn't cut short: 149.3 ms left become 150.
      redraw_.start(std::chrono::ceil<std::chrono::milliseconds>(kRedrawGap - since));
    }
  }

 private:
  void take(const State& w) {
    catalogue_ = w.catalogue;
    expanded_ = w.expanded_store_nodes;
  }

  void draw() {
    // Whatever the timer was waiting to show is drawn now, as `catalogue_` already holds the
    // newest snapshot.
    redraw_.stop();
    drawn_at_ = std::chrono::steady_clock::now();
    const std::size_t shape = shape_of(catalogue_.get());
    // The null test is needed on the first draw: `shape_` starts at 0, which is also the shape of
    // no snapshot, so the shapes alone would match and the waiting line would not be built.
    if (body_ != nullptr && shape == shape_) {
      refresh();
    } else {
      shape_ = shape;
      rebuild();
    }
    // The age timer runs while at least one sample is on screen. It is started only when idle,
    // since a restart at every draw would keep pushing its tick back.
    if (ages_shown_.empty()) {
      ages_.stop();
    } else if (!ages_.isActive()) {
      ages_.start(kAgeTick);
    }
  }

  // What decides which widgets the page holds; everything else is text
  // that a newer snapshot sets in place.
  static std::size_t shape_of(const store::CatalogueSnapshot* snapshot) {
    if (!snapshot) return 0;
    std::size_t h = 1;
    // The running hash goes into every step, so the order of the texts counts, not just which ones
    // there are.
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    const auto text = [&](std::string_view t) { mix(std::hash<std::string_view>{}(t)); };
    mix(snapshot->producers.size());
    // Names suffice here: a producer's usage text and rows are refilled in place.
    for (const auto& p : snapshot->producers) text(p.producer);
    mix(snapshot->entries.size());
    // Entries past the limit have no card. They count through `entries.size()` above, which also
    // covers the number in the \"more not shown\" line.
    for (std::size_t i = 0; i < snapshot->entries.size() && i < kCardsBuilt; ++i) {
      const auto& e = snapshot->entries[i];
      text(e.producer);
      text(e.name ? *e.name : "");
      text(si::kind_word(e.kind));
      text(si::provenance_of(e));
      // The newline stands for a missing text, to tell it from an empty one. A missing name needs
      // no such mark, because the card shows both cases as an empty label.
      for (const auto& t : e.declared_texts) text(t && *t ? **t : "\n");
      text(e.shape.value_or("\n"));
      mix(e.count > 0 ? 1 : 0);
      mix(si::recent_samples(e.samples).size());
    }
    return h;
  }

  void rebuild() {
    // Emptied first, because the widgets these point to go away with the old body. `published` and
    // `handles` fill them again.
    ages_shown_.clear();
    producers_.clear();
    cards_.clear();
    QVBoxLayout* column = nullptr;
    QWidget* body = view_kit::column_box(column, 24);
    if (!catalogue_) {
      column->addWidget(named(label(QStringLiteral("Waiting for the session's first snapshot…"), 13, TextStyle::Secondary),
                              "store-waiting"));
    } else {
      published(column);
      handles(column);
    }
    view_kit::replace_widget(page_, body_, body, 1);
  }

  void refresh() {
    if (!catalogue_) return;
    // Widgets and producers are paired by index. That holds because equal shapes mean the same
    // names in the same order.
    for (std::size_t i = 0; i < producers_.size() && i < catalogue_->producers.size(); ++i) {
      const auto& producer = catalogue_->producers[i];
      view_kit::set_live_text(producers_[i].usage, usage_text(producer));
      fill_values(producers_[i].list, producers_[i].rows, expanded_, producer);
    }
    // Built anew with the current samples; otherwise the age timer would go on writing the ages of
    // the former ones.
    ages_shown_.clear();
    const auto now = now_ms();
    for (std::size_t i = 0; i < cards_.size() && i < catalogue_->entries.size(); ++i) {
      const auto& e = catalogue_->entries[i];
      if (cards_[i].count) view_kit::set_live_text(cards_[i].count, text_of(fmt::format("×{}", e.count)));
      std::size_t k = 0;
      for (const auto& sample : si::recent_samples(e.samples)) {
        // `k` counts just the samples that have labels, as `entry_card` made them: of a sample, an
        // empty one and another sample, the last uses labels 1, not 2.
        if (!sample || k >= cards_[i].metas.size()) continue;
        view_kit::set_live_text(cards_[i].metas[k], text_of(si::sample_meta(now, *sample)));
        view_kit::set_live_text(cards_[i].payloads[k], text_of(sample->payload));
        ages_shown_.emplace_back(cards_[i].metas[k], sample);
        ++k;
      }
    }
  }

  static QString usage_text(const store::ProducerView& producer) {
    return text_of(fmt::format("{} entries · {}", producer.usage.entries, si::size_text(producer.usage.bytes)));
  }

  void published(QVBoxLayout* page) {
    auto* block_column = block(page, 8);
    block_column->addWidget(section_label(QStringLiteral("Published state")));
    if (catalogue_->producers.empty()) {
      auto* none = label(QStringLiteral("Nothing is published yet. State appears here the moment a script or package sets it."),
                         13, TextStyle::Secondary);
      none->setWordWrap(true);
      block_column->addWidget(named(none, "store-no-producers"));
    }
    for (const auto& producer : catalogue_->producers) {
      auto* row = new QHBoxLayout;
      row->setSpacing(8);
      row->addWidget(named(label(text_of(producer.producer), 14, TextStyle::Default, kMono), "store-producer"), 0,
                     Qt::AlignVCenter);
      row->addStretch(1);
      auto* usage = named(label(usage_text(producer), 12, TextStyle::Faint), "store-producer-usage");
      row->addWidget(usage, 0, Qt::AlignVCenter);
      block_column->addLayout(row);
      // Each producer has a vector of its own. The list's callbacks and `producers_` share it,
      // which lets `refresh` refill it later.
      auto rows = std::make_shared<std::vector<si::StoreRow>>();
      auto* list = values_list(rows, sink_);
      fill_values(list, rows, expanded_, producer);
      block_column->addWidget(list);
      producers_.push_back({usage, list, std::move(rows)});
    }
  }

  void handles(QVBoxLayout* page) {
    auto* block_column = block(page, 10);
    block_column->addWidget(section_label(QStringLiteral("State, events & messages")));
    const auto& entries = catalogue_->entries;
    if (entries.empty()) {
      auto* none = label(QStringLiteral("No interop handles seen yet. Declared handles, emitted events, and posted "
                                        "messages all appear here."),
                         13, TextStyle::Secondary);
      none->setWordWrap(true);
      block_column->addWidget(named(none, "store-no-entries"));
    }
    const auto now = now_ms();
    for (std::size_t i = 0; i < entries.size() && i < kCardsBuilt; ++i) {
      // Entries keep the order of the snapshot; nothing is sorted here, so the owner headings
      // depend on that order.
      if (si::starts_group(entries, i)) {
        auto* owner = named(label(text_of(entries[i].producer), 13, TextStyle::Secondary, kMono), "store-owner");
        owner->setContentsMargins(0, 8, 0, 0);
        block_column->addWidget(owner);
      }
      CardTexts texts;
      block_column->addWidget(entry_card(entries[i], now, texts));
      std::size_t k = 0;
      for (const auto& sample : si::recent_samples(entries[i].samples)) {
        // Pairs each age label with its sample, and has to come before `texts` is moved into
        // `cards_`.
        if (sample && k < texts.metas.size()) ages_shown_.emplace_back(texts.metas[k++], sample);
      }
      cards_.push_back(std::move(texts));
    }
    // With 230 entries, 200 cards are built and the line says 30 more.
    if (entries.size() > kCardsBuilt) {
      block_column->addWidget(named(
          label(text_of(fmt::format("… {} more not shown", entries.size() - kCardsBuilt)), 12, TextStyle::Secondary),
          "store-entries-more"));
    }
  }

  void refresh_ages() {
    const auto now = now_ms();
    // The samples are non-null, as both places that add a pair test for it first.
    for (const auto& [meta, sample] : ages_shown_) view_kit::set_live_text(meta, text_of(si::sample_meta(now, *sample)));
  }

  // The label and the list belong to the body's widget tree; the rows are shared with the list's
  // callbacks.
  struct ProducerPart {
    QLabel* usage;
    view_kit::RowList* list;
    SharedRows rows;
  };

  Sink sink_;
  QVBoxLayout* page_ = nullptr;
  QWidget* body_ = nullptr;
  // Null until the session's first snapshot arrives.
  std::shared_ptr<const store::CatalogueSnapshot> catalogue_;
  std::set<std::string> expanded_;
  std::chrono::steady_clock::time_point drawn_at_{};
  QTimer redraw_;
  QTimer ages_;
  // The age line of each sample on screen, with its sample.
  std::vector<std::pair<QLabel*, store::SharedSample>> ages_shown_;
  std::size_t shape_ = 0;
  std::vector<ProducerPart> producers_;
  std::vector<CardTexts> cards_;
};

}  // namespace

// The scene is returned without a parent, so the caller has to place it in a widget tree or delete
// it.
Scene* make_store_scene(const State& w, const Sink& sink) { return new StoreScene(w, sink); }

}  // namespace korvel::ui::automations_window::store_inspector
