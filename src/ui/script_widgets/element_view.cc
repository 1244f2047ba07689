/*
 * Builds a tree of Qt widgets from a script's element tree, recursing through build_element, which
 * picks a builder by node kind. Children are built before their parent is sized, because a parent
 * without a length of its own takes its default from whether they fill; that fact travels upwards
 * as dynamic properties on the widgets. Bound props add closures to the context's refreshers. Such
 * a closure updates its widget in place and returns false, or returns true when the tree has to be
 * built again.
 */
#include "ui/script_widgets/element_view.h"

#include <cmath>

#include <QBoxLayout>
#include <QLabel>

#include "base/overloaded.h"
#include "theme/qt_style.h"
#include "ui/script_widgets/element_widgets.h"
#include "ui/script_widgets/map_element.h"
#include "ui/script_widgets/rich_views.h"

namespace korvel::ui::script_widgets {

using widgets::DynProp;
using widgets::Length;

namespace {

// Names of the dynamic properties that carry the fill marks. A widget on which they were never set
// reads as not filling.
constexpr char kFillWidth[] = "korvelFillWidth";
constexpr char kFillHeight[] = "korvelFillHeight";

QColor qcolor(const widgets::Color& c) { return QColor::fromRgbF(c.r, c.g, c.b, c.a); }

// Applies a resolved length on one axis; none keeps `fallback_fill`.
void apply_length(QWidget* w, Qt::Orientation axis, std::optional<Length> length, bool fallback_fill) {
  const bool horizontal = axis == Qt::Horizontal;
  const Length l = length ? *length : (fallback_fill ? Length::fill() : Length::shrink());
  // An infinite or NaN length is not treated as fixed; it gets the Preferred policy, as a
  // shrinking length does, and never reaches the rounding below.
  const bool fixed = l.kind == Length::Kind::Fixed && std::isfinite(l.px);
  // A widget with no mark on either axis that is not asked to fill needs no write, since a missing
  // property already reads as false. Once a mark is set, it has to be overwritten when the length
  // stops filling.
  if (l.fills() || fills_width(w) || fills_height(w)) w->setProperty(horizontal ? kFillWidth : kFillHeight, l.fills());
  QSizePolicy policy = w->sizePolicy();
  const auto kind = l.fills() ? QSizePolicy::Expanding : fixed ? QSizePolicy::Fixed : QSizePolicy::Preferred;
  // Untouched limits are left alone: each change asks for a new layout.
  if (horizontal) {
    policy.setHorizontalPolicy(kind);
    if (fixed) {
      // Rounds to the nearest pixel and stops at zero: 12.5 becomes 13, 0.4 becomes 0 and -3
      // becomes 0.
      w->setFixedWidth(std::max(0, static_cast<int>(std::lround(l.px))));
    } else if (w->minimumWidth() != 0 || w->maximumWidth() != QWIDGETSIZE_MAX) {
      // A fixed width sets both the minimum and the maximum, so both are released here; otherwise
      // the widget would stay locked at its earlier size whatever its policy says.
      w->setMinimumWidth(0);
      w->setMaximumWidth(QWIDGETSIZE_MAX);
    }
  } else {
    policy.setVerticalPolicy(kind);
    if (fixed) {
      w->setFixedHeight(std::max(0, static_cast<int>(std::lround(l.px))));
    } else if (w->minimumHeight() != 0 || w->maximumHeight() != QWIDGETSIZE_MAX) {
      w->setMinimumHeight(0);
      w->setMaximumHeight(QWIDGETSIZE_MAX);
    }
  }
  if (policy != w->sizePolicy()) w->setSizePolicy(policy);
}

// Looks at the maximum size because that is where a fixed length of zero shows; the current size
// says nothing before the first layout. Zero on one axis is enough.
bool zero_sized(const QWidget* w) { return w->maximumWidth() == 0 || w->maximumHeight() == 0; }

// A bound length is read again at every refresh; a change of its kind
// builds the tree again, a change of size is applied in place.
void sized(QWidget* w, Qt::Orientation axis, const std::optional<DynProp<Length>>& prop, bool fallback_fill,
           ViewContext& ctx) {
  const auto first = widgets::resolve(prop);
  apply_length(w, axis, first, fallback_fill);
  if (!prop || !prop->is_bound()) return;
  // The prop is copied into the closure, and `shown` holds the value last applied, so an unchanged
  // length costs one comparison and no layout work.
  ctx.refreshers.push_back([w, axis, prop = *prop, fallback_fill, shown = first]() mutable {
    const auto now = prop.get();
    if (now == shown) return false;
    const auto kind = [&](const std::optional<Length>& l) { return l ? l->kind : Length::Kind::Shrink; };
    // Going from 100 to 120 fixed pixels is applied in place, but going from fixed to fill is not:
    // the parent chose its stretch, alignment and own default from the old fill mark. `shown`
    // keeps its old value here, so later refreshes go on asking for a rebuild while the kinds
    // differ.
    if (kind(now) != kind(shown)) return true;
    shown = now;
    apply_length(w, axis, now, fallback_fill);
    return false;
  });
}

// A bound prop applied in place: `apply` runs now and again whenever the
// resolved value changes.
template <class T, class Apply>
void live(const std::optional<DynProp<T>>& prop, ViewContext& ctx, Apply apply) {
  // An absent or unresolved prop reaches `apply` as nullopt, so each callback has to handle that
  // case, usually by going back to a default. An unbound prop is applied this once and adds no
  // refresher.
  auto first = widgets::resolve(prop);
  apply(first);
  if (!prop || !prop->is_bound()) return;
  ctx.refreshers.push_back([prop = *prop, apply, shown = first]() mutable {
    auto now = prop.get();
    if (now != shown) {
      shown = now;
      apply(now);
    }
    return false;
  });
}

// Shared by rows and columns. One filling child is enough to make the line fill that axis by
// default, so a filling element deep in the tree widens its ancestors until one of them sets a
// length of its own.
QWidget* line(const std::vector<widgets::ElementPtr>& children, bool column,
              const std::optional<DynProp<Length>>& width, const std::optional<DynProp<Length>>& height,
              const std::optional<DynProp<float>>& spacing, const std::optional<DynProp<float>>& padding,
              ViewContext& ctx) {
  auto* w = new QWidget;
  auto* box = new QBoxLayout(column ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, w);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  bool fill_w = false, fill_h = false;
  for (const auto& child : children) {
    QWidget* c = build_element(*child, ctx);
    if (zero_sized(c)) {
      delete c;
      continue;
    }
    fill_w |= fills_width(c);
    fill_h |= fills_height(c);
    // Along the line a child that fills stretches; across it a child that
    // does not fill keeps its own size at the start.
    const bool along = column ? fills_height(c) : fills_width(c);
    const bool across = column ? fills_width(c) : fills_height(c);
    box->addWidget(c, along ? 1 : 0, across ? Qt::Alignment() : column ? Qt::AlignLeft : Qt::AlignTop);
  }
  // With no child to take up the spare room, a stretch at the end absorbs it and keeps the
  // children packed at the start; without it the layout would spread the room among them.
  if (!(column ? fill_h : fill_w)) box->addStretch(1);
  sized(w, Qt::Horizontal, width, fill_w, ctx);
  sized(w, Qt::Vertical, height, fill_h, ctx);
  // Fractions are cut off rather than rounded, so 7.9 gives 7; negative values give 0.
  live(spacing, ctx, [box](std::optional<float> v) { box->setSpacing(v ? std::max(0, static_cast<int>(*v)) : 0); });
  live(padding, ctx, [box](std::optional<float> v) {
    const int p = v ? std::max(0, static_cast<int>(*v)) : 0;
    box->setContentsMargins(p, p, p, p);
  });
  return w;
}

QWidget* stack(const widgets::StackNode& node, ViewContext& ctx) {
  auto* w = new StackWidget;
  bool first = true, fill_w = false, fill_h = false;
  for (const auto& child : node.children) {
    QWidget* c = build_element(*child, ctx);
    if (zero_sized(c)) {
      delete c;
      continue;
    }
    // The first child kept is the one that decides whether the stack fills by default; those above
    // it have no say. A zero-sized child is passed over, and a stack with no child left shrinks.
    if (first) {
      fill_w = fills_width(c);
      fill_h = fills_height(c);
      first = false;
    }
    w->add(c);
  }
  sized(w, Qt::Horizontal, node.width, fill_w, ctx);
  sized(w, Qt::Vertical, node.height, fill_h, ctx);
  return w;
}

// A missing alignment counts as Start. The flag returned covers one axis, so the caller combines
// two of them.
Qt::Alignment align_of(std::optional<widgets::Align> a, bool horizontal) {
  switch (a.value_or(widgets::Align::Start)) {
    case widgets::Align::Start: return horizontal ? Qt::AlignLeft : Qt::AlignTop;
    case widgets::Align::Center: return horizontal ? Qt::AlignHCenter : Qt::AlignVCenter;
    case widgets::Align::End: return horizontal ? Qt::AlignRight : Qt::AlignBottom;
  }
  return {};
}

QWidget* container(const widgets::ContainerNode& node, ViewContext& ctx) {
  auto* w = new PanelWidget;
  QWidget* c = build_element(*node.child, ctx);
  auto* box = new QVBoxLayout(w);
  box->setContentsMargins(0, 0, 0, 0);
  Qt::Alignment a;
  // An alignment flag makes the layout hold the child to its preferred size on that axis, so a
  // child that fills gets none and takes the whole extent.
  if (!fills_width(c)) a |= align_of(node.align_x, true);
  if (!fills_height(c)) a |= align_of(node.align_y, false);
  box->addWidget(c, 1, a);
  sized(w, Qt::Horizontal, node.width, fills_width(c), ctx);
  sized(w, Qt::Vertical, node.height, fills_height(c), ctx);
  live(node.background, ctx, [w](std::optional<widgets::Color> c) {
    w->set_background(c ? std::optional(qcolor(*c)) : std::nullopt);
  });
  return w;
}

QWidget* text(const widgets::TextNode& node, ViewContext& ctx) {
  auto* label = new QLabel;
  label->setTextFormat(Qt::PlainText);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  label->setText(QString::fromStdString(node.content()));
  bool bound = false;
  for (const auto& part : node.parts) bound |= part.bound != nullptr;
  if (bound) {
    // The node is captured by address and read again at each refresh, so it must outlive this
    // closure. Text without bound parts is fixed and adds none.
    ctx.refreshers.push_back([label, node = &node]() {
      const QString now = QString::fromStdString(node->content());
      if (now != label->text()) label->setText(now);
      return false;
    });
  }
  // Only what is given is set: the rest comes from around the text.
  if (node.color) {
    keep_own_colours(label);
    live(node.color, ctx, [label](std::optional<widgets::Color> c) {
      // Starts from an empty palette so that only the text colour is overridden and the other
      // roles are still inherited. When the colour resolves to none, the empty palette gives the
      // inherited colour back.
      QPalette pal;
      if (c) pal.setColor(QPalette::WindowText, qcolor(*c));
      label->setPalette(pal);
    });
  }
  if (node.size) {
    live(node.size, ctx, [label](std::optional<float> s) {
      QFont font;
      // Qt accepts only pixel sizes above zero, hence the lower limit of 1. As with the palette,
      // an empty font returns the label to the inherited one.
      if (s) font.setPixelSize(std::max(1, static_cast<int>(std::lround(*s))));
      label->setFont(font);
    });
  }
  apply_length(label, Qt::Horizontal, std::nullopt, false);
  apply_length(label, Qt::Vertical, std::nullopt, false);
  return label;
}

QWidget* progress_bar(const widgets::ProgressBarNode& node, ViewContext& ctx) {
  auto* bar = new BarWidget;
  bar->setAttribute(Qt::WA_TransparentForMouseEvents);
  bar->set_vertical(node.vertical);
  // The track colour used when the node gives none: the theme's text input background if that is a
  // plain colour, else a fixed near-black. It is worked out once and copied into the closure
  // below.
  const QColor default_track = [&] {
    const auto style = theme::builtins::text_input::default_style(*ctx.theme, {});
    if (const auto* c = std::get_if<theme::Color>(&style.background)) return theme::to_qcolor(*c);
    return QColor(15, 15, 14);
  }();
  auto apply = [bar, n = &node, default_track] {
    const auto r = n->read();
    bar->set_reading(r.min, r.max, r.value);
    const auto track = widgets::resolve(n->background);
    const auto fill = widgets::resolve(n->color);
    bar->set_colors(track ? qcolor(*track) : default_track, fill ? qcolor(*fill) : QColor(Qt::white));
  };
  apply();
  // One bound prop among the five is enough to register the refresher, which then reads all of
  // them again and sets range, value and colours together.
  const bool bound = (node.min && node.min->is_bound()) || (node.max && node.max->is_bound()) ||
                     (node.value && node.value->is_bound()) || (node.background && node.background->is_bound()) ||
                     (node.color && node.color->is_bound());
  if (bound) {
    ctx.refreshers.push_back([apply] {
      apply();
      return false;
    });
  }
  // The extent runs along the bar and fills by default; the thickness is
  // 30 pixels unless given.
  const auto along = node.vertical ? Qt::Vertical : Qt::Horizontal;
  const auto across = node.vertical ? Qt::Horizontal : Qt::Vertical;
  sized(bar, along, node.extent, true, ctx);
  if (node.thickness) {
    // The default of 30 belongs to a node without a thickness prop. A prop that is present but
    // resolves to none makes the bar shrink across instead.
    sized(bar, across, node.thickness, false, ctx);
  } else {
    apply_length(bar, across, Length::fixed(30.0F), false);
  }
  return bar;
}

ButtonWidget::Style style_of(widgets::ButtonVariant v) {
  switch (v) {
    case widgets::ButtonVariant::Primary: return &theme::builtins::button::primary;
    case widgets::ButtonVariant::Secondary: return &theme::builtins::button::secondary;
    case widgets::ButtonVariant::Link: return &theme::builtins::button::link;
    case widgets::ButtonVariant::Subtle: break;
  }
  // Reached for Subtle, and also for a value outside the enumeration.
  return &theme::builtins::button::subtle;
}

std::function<void()> sender(const std::optional<widgets::Callback>& callback, ViewContext& ctx,
                             std::vector<std::string> args = {}) {
  // Without a callback the result is an empty function, which the receiving widget has to test
  // before calling. Otherwise the closure owns copies of the reporter, callback and arguments, so
  // it depends on neither the node nor the context.
  if (!callback) return {};
  return [report = ctx.report, callback = *callback, args = std::move(args)] {
    if (report) report({widgets::WidgetMessage::Callback{callback.token, args, callback.function}});
  };
}

QWidget* button(const widgets::ButtonNode& node, ViewContext& ctx) {
  auto* w = new ButtonWidget(*ctx.theme, style_of(node.variant), sender(node.on_press, ctx));
  keep_own_colours(w);
  QWidget* c = build_element(*node.child, ctx);
  // The press belongs to the button, whatever the label holds.
  c->setAttribute(Qt::WA_TransparentForMouseEvents);
  // Walks all descendants, not just direct children, but only those that exist now, so it has to
  // run after the label is fully built.
  for (auto* inner : c->findChildren<QWidget*>()) inner->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* box = new QVBoxLayout(w);
  box->setContentsMargins(10, 5, 10, 5);
  box->addWidget(c);
  sized(w, Qt::Horizontal, node.width, fills_width(c), ctx);
  sized(w, Qt::Vertical, node.height, fills_height(c), ctx);
  return w;
}

QWidget* modal(const widgets::ModalNode& node, ViewContext& ctx) {
  // An alpha of 0.6 * 255 = 153. This is also the colour the backdrop returns to when a bound
  // background resolves to none.
  const QColor dim(0, 0, 0, static_cast<int>(std::lround(0.6 * 255)));
  auto* w = new ModalWidget(dim, sender(node.on_dismiss, ctx));
  QWidget* c = build_element(*node.child, ctx);
  auto* box = new QVBoxLayout(w);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(c, 0, Qt::AlignCenter);
  live(node.background, ctx, [w, dim](std::optional<widgets::Color> c) { w->set_backdrop(c ? qcolor(*c) : dim); });
  // The backdrop has to cover the area it is given, so the modal fills both axes whatever its
  // child does, and a row or column around it will stretch too.
  apply_length(w, Qt::Horizontal, Length::fill(), true);
  apply_length(w, Qt::Vertical, Length::fill(), true);
  return w;
}

// Stands in for an element whose backing service is absent, so the rest of the tree still builds.
QWidget* plain_label(const char* text) {
  auto* label = new QLabel(QString::fromUtf8(text));
  label->setTextFormat(Qt::PlainText);
  apply_length(label, Qt::Horizontal, std::nullopt, false);
  apply_length(label, Qt::Vertical, std::nullopt, false);
  return label;
}

}  // namespace

constexpr char kOwnColours[] = "korvelOwnColours";

void keep_own_colours(QWidget* w) { w->setProperty(kOwnColours, true); }

// Asks about this widget alone, whereas has_own_colours also accepts a mark on any ancestor.
bool marked_own_colours(const QWidget* w) { return w->property(kOwnColours).toBool(); }

bool has_own_colours(const QWidget* w) {
  // Follows the parents as they are now. A widget still under construction has no parent until it
  // is added to a layout, so marks on its future ancestors do not count yet.
  for (; w != nullptr; w = w->parentWidget()) {
    if (w->property(kOwnColours).toBool()) return true;
  }
  return false;
}

bool fills_width(const QWidget* w) { return w->property(kFillWidth).toBool(); }
bool fills_height(const QWidget* w) { return w->property(kFillHeight).toBool(); }

// The visitor needs a handler for every node kind, so a new kind without one fails to compile. The
// widget comes back without a parent, and the caller must place it in a layout or delete it.
QWidget* build_element(const widgets::ElementNode& node, ViewContext& ctx) {
  return std::visit(
      Overloaded{
          [&](const widgets::ColumnNode& n) {
            return line(n.children, true, n.width, n.height, n.spacing, n.padding, ctx);
          },
          [&](const widgets::RowNode& n) {
            return line(n.children, false, n.width, n.height, n.spacing, n.padding, ctx);
          },
          [&](const widgets::StackNode& n) { return stack(n, ctx); },
          [&](const widgets::ContainerNode& n) { return container(n, ctx); },
          [&](const widgets::TextNode& n) { return text(n, ctx); },
          [&](const widgets::ProgressBarNode& n) { return progress_bar(n, ctx); },
          [&](const widgets::ButtonNode& n) { return button(n, ctx); },
          [&](const widgets::ScrollableNode& n) { return scrollable_view(n, ctx); },
          [&](const widgets::ModalNode& n) { return modal(n, ctx); },
          [&](const widgets::MarkdownNode& n) { return markdown_view(n, ctx); },
          [&](const widgets::TextEditorNode& n) {
            return ctx.editors != nullptr ? text_editor_view(n, ctx) : plain_label(kTextEditorUnavailable);
          },
          [&](const widgets::MapViewNode& n) {
            // The node does not keep its mapper alive. Locking it holds the mapper until the view
            // has been built, and a mapper already gone yields a label instead.
            const auto mapper = n.mapper.lock();
            if (!mapper) return plain_label(kMapNoMapper);
            return ctx.maps != nullptr ? map_view_element(n.id, *mapper, ctx) : plain_label(kMapUnavailable);
          },
      },
      node.kind);
}

// Applies a length once. For a prop that may be bound, bind_length is the one to use, since it
// also registers the refresher that follows later changes.
void set_length(QWidget* w, Qt::Orientation axis, std::optional<widgets::Length> length, bool fallback_fill) {
  apply_length(w, axis, length, fallback_fill);
}

void bind_length(QWidget* w, Qt::Orientation axis, const std::optional<widgets::DynProp<widgets::Length>>& prop,
                 bool fallback_fill, ViewContext& ctx) {
  sized(w, axis, prop, fallback_fill, ctx);
}

}  // namespace korvel::ui::script_widgets
