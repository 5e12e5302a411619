/*
 * Gives the application object its name, icon and Russian Qt texts. Missing translations cost only
 * a warning, since SetUpApplication ignores what InstallToolkitTranslation returns.
 */
#include "ui/ApplicationSetup.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QTranslator>

bool InstallToolkitTranslation(QApplication& application, const QString& folder) {
  // Parented to the application, so that it lives as long as the texts it translates.
  auto* translator = new QTranslator(&application);
  if (!translator->load(QStringLiteral("qtbase_ru"), folder) ||
      !QApplication::installTranslator(translator)) {
    qWarning(
        "sentoria: the toolkit's Russian translations (qtbase_ru) are not in %s; its "
        "buttons keep their English texts. Debian installs them with "
        "qt6-translations-l10n.",
        qPrintable(folder));
    // Deleting the translator also takes it off its parent's list of children, so the application
    // does not delete it again at exit.
    delete translator;
    return false;
  }
  return true;
}

void SetUpApplication(QApplication& application) {
  QApplication::setApplicationName(QStringLiteral("Sentoria"));
  QApplication::setDesktopFileName(QStringLiteral("sentoria"));
  QIcon icon;
  // Each picture in the resource folder is added to the same icon, so Qt can choose the one
  // nearest the size it needs.
  for (const QFileInfo& picture : QDir(QStringLiteral(":/icons")).entryInfoList(QDir::Files))
    icon.addFile(picture.filePath());
  QApplication::setWindowIcon(icon);
  InstallToolkitTranslation(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}
