#include "FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace {

std::optional<QString> AskFile(QWidget* parent, const THost::TFileDialog& dialog,
                               QFileDialog::AcceptMode mode) {
  QFileDialog fileDialog(parent);
  fileDialog.setAcceptMode(mode);
  fileDialog.setFileMode(QFileDialog::AnyFile);
  fileDialog.setOption(QFileDialog::DontConfirmOverwrite);
  if (!dialog.Filter.isEmpty()) fileDialog.setNameFilter(QtNameFilter(dialog.Filter));
  fileDialog.setDefaultSuffix(dialog.DefaultExtension);
  if (!dialog.FileName.isEmpty()) fileDialog.selectFile(dialog.FileName);
  if (fileDialog.exec() != QDialog::Accepted || fileDialog.selectedFiles().isEmpty())
    return std::nullopt;
  return fileDialog.selectedFiles().front();
}

}  // namespace

QString QtNameFilter(const QString& filter) {
  const QStringList parts = filter.split(u'|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns)
      if (pattern == u"*.*") pattern = QStringLiteral("*");
    filters << parts[i] + QStringLiteral(" (") + patterns.join(u' ') + u')';
  }
  return filters.join(QStringLiteral(";;"));
}

std::optional<QString> AskFileToOpen(QWidget* parent, const THost::TFileDialog& dialog) {
  return AskFile(parent, dialog, QFileDialog::AcceptOpen);
}

std::optional<QString> AskFileToSave(QWidget* parent, const THost::TFileDialog& dialog) {
  return AskFile(parent, dialog, QFileDialog::AcceptSave);
}
