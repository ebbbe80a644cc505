// A bare Qt window of the encoder window's size and fill, nothing in it: what first_paint_bench
// measures the window against on the same machine.
#include <QApplication>
#include <QColor>
#include <QPalette>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setFixedSize(600, 600);
  QPalette fill = window.palette();
  fill.setColor(QPalette::Window, QColor(0x3D, 0x39, 0x35));
  window.setPalette(fill);
  window.setAutoFillBackground(true);
  window.show();
  return app.exec();
}
