/*
 * Paints the model's pictures and fills, and hands keys, clicks and focus changes to callbacks
 * whose owner decides what they mean. The picture widgets keep a reference to a PictureStore and
 * ask it by name at each paint, so the store must outlive them. Their setters return early on an
 * unchanged value, so repeating a call causes no repaint.
 */
#include "qt/model_widgets.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSvgRenderer>

// The pictures live in a static library: register them before the first use.
static void RegisterPictures() {
  // The macro declares a function and so cannot be used inside a namespace, hence this wrapper at
  // file scope.
  Q_INIT_RESOURCE(pictures);
}

namespace enc::qt {

void PictureStore::Register() {
  RegisterPictures();
}

PictureStore::PictureStore() {
  RegisterPictures();
}
PictureStore::~PictureStore() = default;

// Parses a picture at its first use and keeps the renderer, which stays owned by the store. The
// result is null for an empty name or a picture that does not load.
QSvgRenderer* PictureStore::Get(const QString& name) {
  if (name.isEmpty()) return nullptr;
  auto it = renderers_.find(name);
  if (it == renderers_.end()) {
    auto renderer = std::make_unique<QSvgRenderer>(":/pictures/" + name + ".svg");
    // The null is stored too, so a missing picture is not looked for again at every paint.
    if (!renderer->isValid()) renderer.reset();
    it = renderers_.emplace(name, std::move(renderer)).first;
  }
  return it->second.get();
}

ModelImage::ModelImage(PictureStore& store, QWidget* parent) : QWidget(parent), store_(store) {}

void ModelImage::SetPicture(const QString& name) {
  if (name == picture_) return;
  picture_ = name;
  update();
}

void ModelImage::paintEvent(QPaintEvent*) {
  QSvgRenderer* renderer = store_.Get(picture_);
  if (renderer == nullptr) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (!isEnabled()) p.setOpacity(0.35);
  renderer->render(&p, QRectF(rect()));
  if (hasFocus()) {
    p.setOpacity(1);
    p.setPen(QPen(palette().color(QPalette::Highlight), 2));
    p.setBrush(Qt::NoBrush);
    // The 2 wide pen is centred on its line; drawn 1 in from the edge, the ring stays wholly
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }
}

void ModelImage::keyPressEvent(QKeyEvent* event) {
  const bool press = event->key() == Qt::Key_Space || event->key() == Qt::Key_Return ||
                     event->key() == Qt::Key_Enter;
  if (press && event->modifiers() == Qt::NoModifier && onClick) {
    onClick();
    return;
  }
  // Other keys go to the base class, which ignores them so that the parent can have them.
  QWidget::keyPressEvent(event);
}

void ModelImage::mousePressEvent(QMouseEvent* event) {
  pressed_ = event->button() == Qt::LeftButton;
}

void ModelImage::mouseReleaseEvent(QMouseEvent* event) {
  // Both press and release must be the left button, and the release must fall inside the picture.
  const bool click =
      pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
  pressed_ = false;
  if (click && onClick) onClick();
}

ModelFill::ModelFill(PictureStore& store, QWidget* parent) : QWidget(parent), store_(store) {}

void ModelFill::SetFill(QColor fill, int radius) {
  if (fill == fill_ && radius == radius_) return;
  fill_ = fill;
  radius_ = radius;
  MarkOpaque();
  update();
}

void ModelFill::SetPicture(const QString& name) {
  if (name == picture_) return;
  picture_ = name;
  MarkOpaque();
  update();
}

// Depends on picture, radius and alpha, so each setter calls it before its update. Left on for
// rounded corners or a picture, the flag would leave uncovered pixels with stale content.
void ModelFill::MarkOpaque() {
  // A plain square fill covers every pixel: what lies behind it need not be painted first.
  setAttribute(Qt::WA_OpaquePaintEvent, picture_.isEmpty() && radius_ == 0 && fill_.alpha() == 255);
}

void ModelFill::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // A picture wins over the fill; a name that does not load falls through to the fill.
  if (QSvgRenderer* renderer = store_.Get(picture_)) {
    renderer->render(&p, QRectF(rect()));
    return;
  }
  if (fill_.alpha() == 0) return;
  p.setPen(Qt::NoPen);
  p.setBrush(fill_);
  if (radius_ > 0) {
    p.drawRoundedRect(QRectF(rect()), radius_, radius_);
  } else {
    // A plain area is filled as a rectangle: no antialiased outline to rasterize line by line
    // (a page background is hundreds of lines).
    p.fillRect(rect(), fill_);
  }
}

void ModelEdit::keyPressEvent(QKeyEvent* event) {
  // True from onKey means the key is used up, and the line edit never sees it.
  if (onKey && onKey(event)) return;
  QLineEdit::keyPressEvent(event);
}

void ModelEdit::focusOutEvent(QFocusEvent* event) {
  // The line edit goes first, so its own focus handling, editingFinished included, is done before
  // the callback runs.
  QLineEdit::focusOutEvent(event);
  if (onFocusOut) onFocusOut(event->reason());
}

void ModelEdit::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (onFocusIn) onFocusIn();
}

}  // namespace enc::qt
