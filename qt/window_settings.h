// What the window remembers between runs: its language, the encoder family, its place on the
// screen, the folders last used for parameter sets and exports, and the production run's set-up.
#pragma once

#include <QPoint>
#include <QString>
#include <memory>
#include <optional>

class QSettings;

namespace enc::qt {

class WindowSettings {
 public:
  // The user's settings: $XDG_CONFIG_HOME/encoder-setup/encoder.conf (else ~/.config/...).
  WindowSettings();
  // Settings kept in one file (an INI file), for tests and tools.
  explicit WindowSettings(const QString& file);
  ~WindowSettings();
  WindowSettings(const WindowSettings&) = delete;
  WindowSettings& operator=(const WindowSettings&) = delete;

  // "EN" or "IT"; empty when none was kept.
  QString Language() const;
  void SetLanguage(const QString& code);
  // Catalogue entry 0..6; none when none was kept.
  std::optional<int> Family() const;
  void SetFamily(int entry);
  // The window's top-left corner (with its frame) on the desktop.
  std::optional<QPoint> Place() const;
  void SetPlace(const QPoint& where);
  // Folders of the last parameter set and of the last export (CSV, picture); empty: none.
  QString SetFolder() const;
  void SetSetFolder(const QString& folder);
  QString ExportFolder() const;
  void SetExportFolder(const QString& folder);
  // The production run last started: its results store (as --results-db takes it; a password in
  // the URL is not kept, the settings file being readable by others), set file and serial
  // template; empty: none.
  QString ResultsStore() const;
  void SetResultsStore(const QString& url);
  QString ProductionSetFile() const;
  void SetProductionSetFile(const QString& path);
  QString SerialTemplate() const;
  void SetSerialTemplate(const QString& text);
  // Writes what changed to the disk.
  void Sync();
  // The file the settings live in.
  QString FileName() const;

 private:
  std::unique_ptr<QSettings> s_;
};

// A store URL without the password of its user part ("postgresql://line:pw@db/x" ->
// "postgresql://line@db/x"); paths and URLs without one are returned as they are.
QString WithoutPassword(const QString& url);

// The folder of a file path; empty for an empty path.
QString FolderOf(const QString& path);

}  // namespace enc::qt
