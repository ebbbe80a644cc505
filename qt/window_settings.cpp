/*
 * Keeps the window's choices in a QSettings store, either the user's own or a given INI file.
 * Values are checked on the way out as well, because the file can be edited by hand: an unusable
 * language, family or place reads as if none had been kept. Results store URLs pass through
 * WithoutPassword before they are stored.
 */
#include "qt/window_settings.h"

#include <QFileInfo>
#include <QSettings>

namespace enc::qt {

namespace {
// These keys are the file's format: renaming one makes the value a user has already stored under
// it unreachable.
const QString kLanguage = QStringLiteral("window/language");
const QString kFamily = QStringLiteral("window/family");
const QString kPlace = QStringLiteral("window/place");
const QString kSetFolder = QStringLiteral("folders/sets");
const QString kExportFolder = QStringLiteral("folders/exports");
const QString kResultsStore = QStringLiteral("production/results_store");
const QString kProductionSet = QStringLiteral("production/set_file");
const QString kSerialTemplate = QStringLiteral("production/serial_template");
}  // namespace

WindowSettings::WindowSettings()
    : s_(std::make_unique<QSettings>(QStringLiteral("encoder-setup"), QStringLiteral("encoder"))) {}

WindowSettings::WindowSettings(const QString& file)
    : s_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

// Defined here, where QSettings is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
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
  // A missing or non-numeric value leaves ok false, which keeps it apart from a stored entry 0.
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
  // An empty folder is ignored, so the last one used stays remembered.
  if (!folder.isEmpty()) s_->setValue(kSetFolder, folder);
}

QString WindowSettings::ExportFolder() const {
  return s_->value(kExportFolder).toString();
}

void WindowSettings::SetExportFolder(const QString& folder) {
  if (!folder.isEmpty()) s_->setValue(kExportFolder, folder);
}

QString WindowSettings::ResultsStore() const {
  return s_->value(kResultsStore).toString();
}

void WindowSettings::SetResultsStore(const QString& url) {
  s_->setValue(kResultsStore, WithoutPassword(url));
}

QString WindowSettings::ProductionSetFile() const {
  return s_->value(kProductionSet).toString();
}

void WindowSettings::SetProductionSetFile(const QString& path) {
  s_->setValue(kProductionSet, path);
}

QString WindowSettings::SerialTemplate() const {
  return s_->value(kSerialTemplate).toString();
}

void WindowSettings::SetSerialTemplate(const QString& text) {
  s_->setValue(kSerialTemplate, text);
}

void WindowSettings::Sync() {
  s_->sync();
}

QString WindowSettings::FileName() const {
  return s_->fileName();
}

QString WithoutPassword(const QString& url) {
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  if (scheme < 0) return url;
  const qsizetype at = url.indexOf(QLatin1Char('@'), scheme + 3);
  const qsizetype colon = url.indexOf(QLatin1Char(':'), scheme + 3);
  const qsizetype slash = url.indexOf(QLatin1Char('/'), scheme + 3);
  // The user part ends at the host's '@', before the path.
  if (at < 0 || colon < 0 || colon > at || (slash >= 0 && slash < at)) return url;
  return url.left(colon) + url.mid(at);
}

QString FolderOf(const QString& path) {
  if (path.isEmpty()) return {};
  // A relative path is resolved against the working directory, so a bare file name gives that
  // directory.
  return QFileInfo(path).absolutePath();
}

}  // namespace enc::qt
