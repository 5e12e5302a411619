#include "ui/FileDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QScreen>
#include <QSplitter>
#include <QStringList>
#include <QTreeView>

namespace {

// The columns of the file list after the name: size, type and date, each as wide as what it shows.
constexpr int kFirstDetailColumn = 1;

// The toolkit's own dialog (where the platform has no native one) opens small, with the widths
// of its columns as it last had them: its list cut off the type and date of a file, and the places
// beside it their names. Opened wider, the name takes the room that size, type and date leave, and
// these are fitted to what they show whenever a folder has been read.
void GiveTheListRoom(QFileDialog& dialog) {
  auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  auto* places = dialog.findChild<QSplitter*>(QStringLiteral("splitter"));
  auto* files = dialog.findChild<QFileSystemModel*>();
  if (!list || !places || !files) return;
  QHeaderView* header = list->header();
  header->setStretchLastSection(false);
  header->setSectionResizeMode(0, QHeaderView::Stretch);
  QObject::connect(files, &QFileSystemModel::directoryLoaded, list, [list, header] {
    for (int column = kFirstDetailColumn; column < header->count(); ++column)
      list->resizeColumnToContents(column);
  });
  const QFontMetrics metrics = dialog.fontMetrics();
  const QSize wanted(metrics.averageCharWidth() * 140, metrics.height() * 32);
  const QSize room = dialog.screen()->availableGeometry().size() * 9 / 10;
  dialog.resize(wanted.boundedTo(room).expandedTo(dialog.minimumSizeHint()));
  if (auto* sidebar = qobject_cast<QAbstractItemView*>(places->widget(0))) {
    const int placesWidth =
        sidebar->sizeHintForColumn(0) + 2 * sidebar->frameWidth() + 2 * metrics.averageCharWidth();
    places->setSizes({placesWidth, dialog.width() - placesWidth});
  }
}

std::optional<QString> AskFile(QWidget* parent, const THost::TFileDialog& dialog,
                               QFileDialog::AcceptMode mode) {
  const std::unique_ptr<QFileDialog> fileDialog = NewFileDialog(parent, dialog, mode);
  if (fileDialog->exec() != QDialog::Accepted || fileDialog->selectedFiles().isEmpty())
    return std::nullopt;
  return fileDialog->selectedFiles().front();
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

std::unique_ptr<QFileDialog> NewFileDialog(QWidget* parent, const THost::TFileDialog& dialog,
                                           QFileDialog::AcceptMode mode) {
  auto fileDialog = std::make_unique<QFileDialog>(parent);
  fileDialog->setAcceptMode(mode);
  fileDialog->setFileMode(QFileDialog::AnyFile);
  fileDialog->setOption(QFileDialog::DontConfirmOverwrite);
  if (!dialog.Filter.isEmpty()) fileDialog->setNameFilter(QtNameFilter(dialog.Filter));
  fileDialog->setDefaultSuffix(dialog.DefaultExtension);
  if (!dialog.FileName.isEmpty()) fileDialog->selectFile(dialog.FileName);
  GiveTheListRoom(*fileDialog);
  return fileDialog;
}

std::optional<QString> AskFileToOpen(QWidget* parent, const THost::TFileDialog& dialog) {
  return AskFile(parent, dialog, QFileDialog::AcceptOpen);
}

std::optional<QString> AskFileToSave(QWidget* parent, const THost::TFileDialog& dialog) {
  return AskFile(parent, dialog, QFileDialog::AcceptSave);
}
