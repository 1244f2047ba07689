#include "ui/script_widgets/rich_views.h"

#include <cmath>
#include <utility>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QCoreApplication>
#include <QThreadPool>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/widgets/markdown.h"
#include "theme/markdown_colors.h"
#include "theme/qt_style.h"
#include "ui/view_kit/scroll_bars.h"

namespace korvel::ui::script_widgets {
namespace {

QString css(const theme::Color& c) {
  const QColor q = theme::to_qcolor(c);
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(q.red()).arg(q.green()).arg(q.blue()).arg(q.alphaF());
}

// A scroll area whose size follows its content: a document laid out later
// (Markdown arrives from a pool thread) asks its parent, the viewport, for
// room, which Qt's area neither passes on nor sees in the size it hints
// (that is read once): it would keep its first, one-line height.
class FollowingScrollArea : public QScrollArea {
 public:
  FollowingScrollArea() { viewport()->installEventFilter(this); }

  [[nodiscard]] QSize sizeHint() const override {
    const QWidget* content = widget();
    if (content == nullptr) return QScrollArea::sizeHint();
    // As Qt's own hint, from the content's size now.
    const int frame = 2 * frameWidth();
    const int line = fontMetrics().height();
    return (content->sizeHint() + QSize(frame, frame)).boundedTo(QSize(36 * line, 24 * line));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == viewport() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
};

}  // namespace

QWidget* scrollable_view(const widgets::ScrollableNode& node, ViewContext& ctx) {
  auto* area = new FollowingScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  view_kit::style_scroll_bars(area);
  area->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  QWidget* child = build_element(*node.child, ctx);
  area->setWidget(child);
  // After setWidget, which turns it on: a filled child would paint the
  // palette's window colour (a light grey) under the theme's light text.
  child->setAutoFillBackground(false);
  const bool horizontal = node.direction != widgets::ScrollDirection::Vertical;
  const bool vertical = node.direction != widgets::ScrollDirection::Horizontal;
  area->setHorizontalScrollBarPolicy(horizontal ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  if (node.anchor_end) {
    QScrollBar* bar = node.direction == widgets::ScrollDirection::Horizontal ? area->horizontalScrollBar()
                                                                             : area->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::rangeChanged, bar, [bar](int, int max) { bar->setValue(max); });
  }
  // Across a direction that does not scroll, a child that fills makes the
  // area fill.
  const bool fill_h = node.direction == widgets::ScrollDirection::Horizontal && fills_height(child);
  bind_length(area, Qt::Horizontal, node.width, fills_width(child), ctx);
  bind_length(area, Qt::Vertical, node.height, fill_h, ctx);
  return area;
}

QString styled_markdown_html(const widgets::MarkdownDocument& document, float size) {
  const auto colors = theme::markdown::colors();
  QString html = QString::fromStdString(document.html);
  // Qt's rich text knows no <del> and no form fields: a strikethrough is
  // drawn as <s>, a task's box as a ballot box; its tables get room between
  // cells, as the code panel's below sets its own.
  html.replace(QStringLiteral("<del>"), QStringLiteral("<s>"));
  html.replace(QStringLiteral("</del>"), QStringLiteral("</s>"));
  html.replace(QStringLiteral("<input type=\"checkbox\" checked=\"\" disabled=\"\" />"), QStringLiteral("\u2611"));
  html.replace(QStringLiteral("<input type=\"checkbox\" disabled=\"\" />"), QStringLiteral("\u2610"));
  html.replace(QStringLiteral("<table>"), QStringLiteral("<table cellspacing=\"0\" cellpadding=\"%1\">").arg(std::max(1, static_cast<int>(size / 4.0F))));
  const float heading[] = {2.0F, 1.75F, 1.5F, 1.25F, 1.0F, 1.0F};
  for (int i = 0; i < 6; ++i) {
    html.replace(QStringLiteral("<h%1>").arg(i + 1),
                 QStringLiteral("<h%1 style=\"font-size:%2px\">").arg(i + 1).arg(heading[i] * size));
  }
  const float code = 0.75F * size;
  html.replace(QStringLiteral("<code>"),
               QStringLiteral("<code style=\"font-family:monospace;font-size:%1px;color:%2;background-color:%3\">")
                   .arg(code)
                   .arg(css(colors->code_text), css(colors->code_background)));
  // A code block is a full-width panel with its lines inset by a quarter
  // of the code size; Qt's rich text pads table cells only.
  html.replace(QStringLiteral("<pre>"),
               QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"%1\" bgcolor=\"%2\"><tr><td>"
                              "<pre style=\"color:%3;font-size:%4px\">")
                   .arg(std::max(1, static_cast<int>(code / 4.0F * 2.0F)))
                   .arg(theme::to_qcolor(colors->code_background).name(), css(colors->code_text))
                   .arg(code));
  html.replace(QStringLiteral("</pre>"), QStringLiteral("</pre></td></tr></table>"));
  html.replace(QStringLiteral("<a href="), QStringLiteral("<a style=\"color:%1\" href=").arg(css(colors->link)));
  return QStringLiteral("<div style=\"font-size:%1px\">%2</div>").arg(size).arg(html);
}

namespace {

// Width a document is first laid out at before the view has one.
constexpr int kFirstLayoutWidth = 400;

std::shared_ptr<QTextDocument> read_document(const QString& html, const QFont& font, int width) {
  auto document = std::make_shared<QTextDocument>();
  document->setDocumentMargin(0);
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(font);
  document->setHtml(html);
  document->setTextWidth(width);
  (void)document->size();  // lays it out here rather than at the first paint
  return document;
}

// The layouts' own pool. Its threads use the fonts, which the application
// and Qt's statics tear down at exit: the pool is waited for when the
// application is about to quit, and by its destructor at exit. So that
// this comes before the statics the layouts use go, those are made first,
// by one layout here, before the pool is.
QThreadPool& layout_pool() {
  static const bool fonts_ready = [] {
    QTextDocument warm;
    warm.setHtml(QStringLiteral("<p><b>x</b> <i>y</i></p>"));
    (void)warm.size();
    return true;
  }();
  (void)fonts_ready;
  static QThreadPool pool;
  static const bool waits_at_quit = [] {
    if (QCoreApplication* app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { pool.waitForDone(); });
    }
    return true;
  }();
  (void)waits_at_quit;
  return pool;
}

}  // namespace

MarkdownView::MarkdownView(QWidget* parent) : QWidget(parent), document_(std::make_shared<QTextDocument>()) {
  setMouseTracking(true);
  document_->setDocumentMargin(0);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void MarkdownView::set_html(const QString& html) {
  if (html == html_) return;
  html_ = html;
  build_document();
}

void MarkdownView::build_document() {
  const std::uint64_t generation = ++generation_;
  const int width = laid_out_width_ > 0 ? laid_out_width_ : kFirstLayoutWidth;
  // Qt 6 lays text out with fonts on any thread. The document is made and laid out on the pool, then handed to this
  // thread; a view gone or given other HTML meanwhile drops it.
  layout_pool().start(
      [self = QPointer<MarkdownView>(this), html = html_, font = font(), width, generation,
       owner = thread()]() mutable {
        auto document = read_document(html, font, width);
        document->moveToThread(owner);
        QCoreApplication* app = QCoreApplication::instance();
        if (app == nullptr) return;
        QMetaObject::invokeMethod(
            app,
            [self = std::move(self), document = std::move(document), generation]() mutable {
              if (self) self->adopt(std::move(document), generation);
            },
            Qt::QueuedConnection);
      });
}

void MarkdownView::adopt(std::shared_ptr<QTextDocument> document, std::uint64_t generation) {
  if (generation != generation_) return;
  document_ = std::move(document);
  shown_generation_ = generation;
  forget_layout();
  laid_out_width_ = static_cast<int>(document_->textWidth());
  updateGeometry();
  update();
}

void MarkdownView::forget_layout() {
  laid_out_width_ = -1;
  heights_.fill({-1, 0});
}

void MarkdownView::lay_out(int width) const {
  width = std::max(1, width);
  if (width == laid_out_width_) return;
  document_->setTextWidth(width);
  laid_out_width_ = width;
}

int MarkdownView::heightForWidth(int width) const {
  width = std::max(1, width);
  for (const auto& [w, h] : heights_) {
    if (w == width) return h;
  }
  lay_out(width);
  const int height = static_cast<int>(std::ceil(document_->size().height()));
  heights_[next_height_] = {width, height};
  next_height_ = (next_height_ + 1) % heights_.size();
  return height;
}

QSize MarkdownView::sizeHint() const {
  // The width it was last given, so asking does not lay it out again.
  const int width = laid_out_width_ > 0 ? laid_out_width_ : 400;
  return {width, heightForWidth(width)};
}

QSize MarkdownView::minimumSizeHint() const { return {0, 0}; }

void MarkdownView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  lay_out(width());
}

void MarkdownView::paintEvent(QPaintEvent* event) {
  lay_out(width());
  QPainter painter(this);
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette = palette();
  context.palette.setColor(QPalette::Text, palette().color(QPalette::WindowText));
  context.clip = event->rect();
  painter.setClipRect(event->rect());
  document_->documentLayout()->draw(&painter, context);
}

void MarkdownView::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::FontChange && !html_.isEmpty()) build_document();
}

QString MarkdownView::anchor_at(QPoint point) const {
  lay_out(width());
  return document_->documentLayout()->anchorAt(point);
}

void MarkdownView::mouseMoveEvent(QMouseEvent* event) {
  setCursor(anchor_at(event->position().toPoint()).isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
  QWidget::mouseMoveEvent(event);
}

void MarkdownView::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton ? anchor_at(event->position().toPoint()) : QString();
  if (pressed_.isEmpty()) {
    event->ignore();
    return;
  }
  event->accept();
}

void MarkdownView::mouseReleaseEvent(QMouseEvent* event) {
  // A click is a press and a release on the same link.
  const QString pressed = std::exchange(pressed_, QString());
  if (pressed.isEmpty() || event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  event->accept();
  if (anchor_at(event->position().toPoint()) == pressed) activate_link(pressed);
}

void MarkdownView::activate_link(const QString& address) const {
  if (on_link_) on_link_(address);
}

QWidget* markdown_view(const widgets::MarkdownNode& node, ViewContext& ctx) {
  auto* view = new MarkdownView;
  // A click names a link by its place: it sends exactly that link's
  // destination, once.
  view->set_on_link([report = ctx.report, doc = node.document, token = node.token,
                     on_link = node.on_link](const QString& address) {
    const auto index = widgets::markdown_link_index(address.toStdString());
    if (!report || !index || *index >= doc->links.size()) return;
    if (!on_link) {
      report({widgets::WidgetMessage::Ignored{}});
      return;
    }
    report({widgets::WidgetMessage::Callback{token, {doc->links[*index].url}, *on_link}});
  });
  auto show = [view, doc = node.document](std::optional<float> size) {
    const float s = size && std::isfinite(*size) ? *size : 16.0F;
    view->set_html(styled_markdown_html(*doc, s));
  };
  show(widgets::resolve(node.size));
  if (node.size && node.size->is_bound()) {
    ctx.refreshers.push_back([show, prop = *node.size, shown = widgets::resolve(node.size)]() mutable {
      const auto now = prop.get();
      if (now != shown) {
        shown = now;
        show(now);
      }
      return false;
    });
  }
  set_length(view, Qt::Horizontal, widgets::Length::fill(), true);
  set_length(view, Qt::Vertical, std::nullopt, false);
  return view;
}

namespace {

// An editor without a height grows with its text.
class GrowingEditor : public QPlainTextEdit {
 public:
  GrowingEditor(bool grows, std::shared_ptr<QTextDocument> buffer) : grows_(grows), buffer_(std::move(buffer)) {
    setDocument(buffer_.get());
    if (grows_) {
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateGeometry(); });
    }
  }
  [[nodiscard]] QSize sizeHint() const override {
    const QSize base = QPlainTextEdit::sizeHint();
    if (!grows_) return base;
    const int lines = std::max(1, document()->blockCount());
    const int margins = static_cast<int>(2 * document()->documentMargin()) + 2 * frameWidth();
    return {base.width(), lines * fontMetrics().lineSpacing() + margins};
  }
  [[nodiscard]] QSize minimumSizeHint() const override { return grows_ ? sizeHint() : QPlainTextEdit::minimumSizeHint(); }

 private:
  bool grows_;
  std::shared_ptr<QTextDocument> buffer_;
};

}  // namespace

QWidget* text_editor_view(const widgets::TextEditorNode& node, ViewContext& ctx) {
  const bool first = !node.seeded;
  node.seeded = true;
  std::shared_ptr<QTextDocument> buffer = ctx.editors->buffer(node.key, node.value, first);
  auto* editor = new GrowingEditor(!node.height, buffer);
  keep_own_colours(editor);
  buffer->setDocumentMargin(node.padding && std::isfinite(*node.padding) ? std::max(0.0F, *node.padding) : 5.0F);
  if (node.placeholder) editor->setPlaceholderText(QString::fromStdString(*node.placeholder));
  if (node.size && std::isfinite(*node.size)) {
    QFont font;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(*node.size))));
    editor->setFont(font);
  }
  view_kit::style_scroll_bars(editor);
  QPalette pal = editor->palette();
  pal.setColor(QPalette::Base, theme::to_qcolor(ctx.theme->input_background));
  pal.setColor(QPalette::Text, theme::to_qcolor(ctx.theme->input_text));
  pal.setColor(QPalette::PlaceholderText, theme::to_qcolor(ctx.theme->text.with_alpha(0.45F)));
  editor->setPalette(pal);
  editor->setFrameShape(QFrame::NoFrame);
  ctx.editors->on_edit(node.key, editor,
                       [report = ctx.report, key = node.key, token = node.token, on_change = node.on_change] {
                         if (report) {
                           report({widgets::WidgetMessage::EditorAction{key, token, true, on_change.value_or(nullptr)}});
                         }
                       });
  set_length(editor, Qt::Horizontal, widgets::Length::fill(), true);
  set_length(editor, Qt::Vertical, node.height, false);
  return editor;
}

}  // namespace korvel::ui::script_widgets
