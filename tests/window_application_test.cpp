// The application around the window: the toolkit's Russian texts, the exact title, the icon.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include "tests/window_fixture.h"
#include "ui/ApplicationSetup.h"
#include "ui/FileDialogs.h"

namespace {

using namespace Qt::Literals::StringLiterals;

QString WithoutMnemonic(QString text) {
  return text.remove(u'&');
}

TEST(ApplicationTest, MessageBoxesAndFileDialogsSpeakRussian) {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save |
                         QMessageBox::Open | QMessageBox::Yes | QMessageBox::No);
  const std::pair<QMessageBox::StandardButton, QString> buttons[] = {
      {QMessageBox::Cancel, u"Отмена"_s}, {QMessageBox::Save, u"Сохранить"_s},
      {QMessageBox::Open, u"Открыть"_s},  {QMessageBox::Yes, u"Да"_s},
      {QMessageBox::No, u"Нет"_s},
  };
  for (const auto& [button, text] : buttons)
    EXPECT_EQ(WithoutMnemonic(box.button(button)->text()), text);

  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  const auto* dialogButtons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_TRUE(dialogButtons);
  EXPECT_EQ(WithoutMnemonic(dialogButtons->button(QDialogButtonBox::Open)->text()), u"Открыть"_s);
  EXPECT_EQ(WithoutMnemonic(dialogButtons->button(QDialogButtonBox::Cancel)->text()), u"Отмена"_s);
}

TEST(ApplicationTest, TranslationsAreFoundInTheToolkitsFolderAndMissedElsewhere) {
  EXPECT_TRUE(InstallToolkitTranslation(*qApp, QLibraryInfo::path(QLibraryInfo::TranslationsPath)));
  const QTemporaryDir empty;
  EXPECT_FALSE(InstallToolkitTranslation(*qApp, empty.path()));
}

// The toolkit's dialog keeps the widths its columns had last; those of a dialog that was left
// with its columns cramped come back whole.
TEST(ApplicationTest, TheFileDialogsOpenWithTheirColumnsWhole) {
  const QTemporaryDir dir;
  QFile file(dir.filePath(u"phrases.txt"_s));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("abc+\r\n");
  file.close();
  const THost::TFileDialog request{file.fileName(), u"Text files|*.txt"_s, u"txt"_s};
  // Shows a dialog and waits until it has read the folder: its list and its places.
  const auto show = [&](const std::unique_ptr<QFileDialog>& dialog) {
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    // The view's contents hints are public where every item view has them.
    QAbstractItemView* list = dialog->findChild<QTreeView*>(u"treeView"_s);
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->model()->rowCount(list->rootIndex()) == 1; }));
    return std::pair(list, dialog->findChild<QAbstractItemView*>(u"sidebar"_s));
  };
  {
    const std::unique_ptr<QFileDialog> cramped =
        NewFileDialog(nullptr, request, QFileDialog::AcceptOpen);
    const auto [list, places] = show(cramped);
    for (int column = 0; column < 4; ++column)
      static_cast<QTreeView*>(list)->header()->resizeSection(column, 12);
  }
  for (const QFileDialog::AcceptMode mode : {QFileDialog::AcceptOpen, QFileDialog::AcceptSave}) {
    SCOPED_TRACE(mode);
    const std::unique_ptr<QFileDialog> dialog = NewFileDialog(nullptr, request, mode);
    const auto [list, places] = show(dialog);
    ASSERT_TRUE(list && places);
    const QHeaderView* header = static_cast<const QTreeView*>(list)->header();
    ASSERT_EQ(header->count(), 4);
    // Fitted once the folder has been read.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return header->sectionSize(3) >= list->sizeHintForColumn(3); }));
    for (int column = 0; column < header->count(); ++column) {
      SCOPED_TRACE(column);
      EXPECT_GE(header->sectionSize(column), list->sizeHintForColumn(column)) << "not cut off";
    }
    EXPECT_LE(header->length(), list->viewport()->width()) << "all in view";
    EXPECT_GE(places->viewport()->width(), places->sizeHintForColumn(0)) << "the places whole";
  }
}

TEST_F(TWindowTest, TheTitleIsTheCaptionAloneAndTheWindowHasTheProgramsIcon) {
  const TMainForm& form = Start();
  EXPECT_EQ(form.windowTitle(), u"Sentoria: MainForm"_s);
  // Platforms add the display name to every title when one is set; without one the display
  // name follows the application name.
  const QString name = QApplication::applicationName();
  QApplication::setApplicationName(u"probe"_s);
  EXPECT_EQ(QApplication::applicationDisplayName(), u"probe"_s) << "no display name is set";
  QApplication::setApplicationName(name);

  for (const int size : {16, 32, 48, 64, 128, 256})
    EXPECT_TRUE(form.windowIcon().availableSizes().contains(QSize(size, size))) << size;
  EXPECT_EQ(QApplication::desktopFileName(), u"sentoria"_s) << "the desktop entry's name";
}

}  // namespace
