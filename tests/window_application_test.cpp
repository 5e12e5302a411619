// The application around the window: the toolkit's Russian texts, the exact title, the icon.

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>

#include "ApplicationSetup.h"
#include "window_fixture.h"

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
