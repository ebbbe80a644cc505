// Qt's own texts (the buttons of message boxes, the context menu of a text field) in the window's
// language: Qt's Italian translation is loaded while the window speaks Italian.
#pragma once

#include <QTranslator>

namespace enc::qt {

class QtTranslation {
 public:
  QtTranslation() = default;
  ~QtTranslation();
  QtTranslation(const QtTranslation&) = delete;
  QtTranslation& operator=(const QtTranslation&) = delete;

  // Installs the Italian translation when italian, removes it otherwise; does nothing when it
  // already is so. Without Qt's translation files the texts stay English.
  void Follow(bool italian);
  bool Installed() const { return installed_; }

 private:
  QTranslator italian_;
  bool loaded_ = false;
  bool installed_ = false;
};

}  // namespace enc::qt
