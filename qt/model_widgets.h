// Widgets that draw what the form model describes and hand operator input back to the window.
#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QSvgRenderer;

namespace enc::qt {

// The pictures drawn for this program (resources/*.svg), loaded once per window.
class PictureStore {
 public:
  PictureStore();
  ~PictureStore();
  // Makes the pictures (and the program's icon) reachable under ":/pictures/".
  static void Register();
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;
  // Null for an empty or unknown name.
  QSvgRenderer* Get(const QString& name);

 private:
  std::map<QString, std::unique_ptr<QSvgRenderer>> renderers_;
};

// An image: one picture scaled into the control, dimmed while disabled; a click calls onClick, and
// so do Space and Enter when it has the focus (a ring shows it).
class ModelImage : public QWidget {
  Q_OBJECT
 public:
  ModelImage(PictureStore& store, QWidget* parent);
  void SetPicture(const QString& name);
  const QString& PictureShown() const { return picture_; }
  std::function<void()> onClick;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  PictureStore& store_;
  QString picture_;
  bool pressed_ = false;
};

// A filled area: panels, page backgrounds, the rounded frames behind buttons, the header band.
class ModelFill : public QWidget {
  Q_OBJECT
 public:
  ModelFill(PictureStore& store, QWidget* parent);
  void SetFill(QColor fill, int radius);
  void SetPicture(const QString& name);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void MarkOpaque();
  PictureStore& store_;
  QColor fill_;
  int radius_ = 0;
  QString picture_;
};

// An edit box whose keys and focus changes go to the window first.
class ModelEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit ModelEdit(QWidget* parent) : QLineEdit(parent) {}
  // Returns true when the key was dealt with.
  std::function<bool(QKeyEvent*)> onKey;
  std::function<void(Qt::FocusReason)> onFocusOut;
  std::function<void()> onFocusIn;
  // The line edit's own handling of a key (cursor moves, deletions).
  void DefaultKey(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
};

}  // namespace enc::qt
