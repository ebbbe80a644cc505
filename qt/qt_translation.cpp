/*
 * Adds or removes Qt's Italian translator as the window's language changes, and takes it out
 * before the object goes.
 */
#include "qt/qt_translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace enc::qt {

QtTranslation::~QtTranslation() {
  if (installed_) QCoreApplication::removeTranslator(&italian_);
}

void QtTranslation::Follow(bool italian) {
  if (italian == installed_) return;
  if (!italian) {
    QCoreApplication::removeTranslator(&italian_);
    installed_ = false;
    return;
  }
  // A successful load is kept for later switches; a failed one is tried again at the next call
  // with italian.
  if (!loaded_) {
    loaded_ = italian_.load(QStringLiteral("qtbase_it"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath));
  }
  installed_ = loaded_ && QCoreApplication::installTranslator(&italian_);
}

}  // namespace enc::qt
