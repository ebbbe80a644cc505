#include "qt/window_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace enc::qt {

namespace {
const QString kLanguage = QStringLiteral("window/language");
const QString kFamily = QStringLiteral("window/family");
const QString kPlace = QStringLiteral("window/place");
const QString kSetFolder = QStringLiteral("folders/sets");
const QString kExportFolder = QStringLiteral("folders/exports");
}  // namespace

WindowSettings::WindowSettings()
    : s_(std::make_unique<QSettings>(QStringLiteral("encoder-setup"), QStringLiteral("encoder"))) {}

WindowSettings::WindowSettings(const QString& file)
    : s_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

WindowSettings::~WindowSettings() = default;

QString WindowSettings::Language() const {
  const QString code = s_->value(kLanguage).toString().toUpper();
  return code == QLatin1String("EN") || code == QLatin1String("IT") ? code : QString();
}

void WindowSettings::SetLanguage(const QString& code) {
  s_->setValue(kLanguage, code);
}

std::optional<int> WindowSettings::Family() const {
  bool ok = false;
  const int entry = s_->value(kFamily).toInt(&ok);
  if (!ok || entry < 0 || entry > 6) return std::nullopt;
  return entry;
}

void WindowSettings::SetFamily(int entry) {
  if (entry >= 0 && entry <= 6) s_->setValue(kFamily, entry);
}

std::optional<QPoint> WindowSettings::Place() const {
  const QVariant v = s_->value(kPlace);
  if (!v.canConvert<QPoint>() || !v.isValid()) return std::nullopt;
  return v.toPoint();
}

void WindowSettings::SetPlace(const QPoint& where) {
  s_->setValue(kPlace, where);
}

QString WindowSettings::SetFolder() const {
  return s_->value(kSetFolder).toString();
}

void WindowSettings::SetSetFolder(const QString& folder) {
  if (!folder.isEmpty()) s_->setValue(kSetFolder, folder);
}

QString WindowSettings::ExportFolder() const {
  return s_->value(kExportFolder).toString();
}

void WindowSettings::SetExportFolder(const QString& folder) {
  if (!folder.isEmpty()) s_->setValue(kExportFolder, folder);
}

void WindowSettings::Sync() {
  s_->sync();
}

QString WindowSettings::FileName() const {
  return s_->fileName();
}

QString FolderOf(const QString& path) {
  if (path.isEmpty()) return {};
  return QFileInfo(path).absolutePath();
}

}  // namespace enc::qt
