// Pictures of the window for the documentation. Disabled among the tests; run on purpose, e.g.
//   SENTORIA_SCREENSHOT_DIR=$PWD/docs QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24"
//     build/tests/sentoria_window_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*Screenshot*'

#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include "wait_f.h"
#include "window_fixture.h"

namespace {

using namespace Qt::Literals::StringLiterals;

class TScreenshotTest : public TWindowTest {
 protected:
  void SetUp() override {
    TWindowTest::SetUp();
    FTarget = qEnvironmentVariable("SENTORIA_SCREENSHOT_DIR");
    if (FTarget.isEmpty()) GTEST_SKIP() << "SENTORIA_SCREENSHOT_DIR names no directory";
  }

  // The window as a compositing desktop shows it: the progress window, if any, painted over it
  // with its opacity.
  void Save(const QString& name) const {
    QPixmap picture = Form->grab();
    if (TWaitForm* wait = Form->findChild<TWaitForm*>()) {
      QPainter painter(&picture);
      painter.setOpacity(wait->windowOpacity());
      painter.drawPixmap(wait->geometry().topLeft() - Form->geometry().topLeft(), wait->grab());
    }
    EXPECT_TRUE(picture.save(FTarget + u'/' + name)) << name.toStdString();
  }

  void Phrase(const QString& text, const char* button) {
    Control<QLineEdit>("ClauseEdit").setText(text);
    QTest::mouseClick(&Control<QPushButton>(button), Qt::LeftButton);
  }

 private:
  QString FTarget;
};

TEST_F(TScreenshotTest, DISABLED_SaveDocumentationPictures) {
  // Without a window manager the window is never activated; being on screen is enough here.
  Create().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
  Save(u"window-start.png"_s);

  Phrase(u"abcdef+"_s, "AddTextButton");
  Phrase(u"abc"_s, "ShowExpectationsButton");
  Save(u"window-forecast.png"_s);

  QByteArray file;
  for (int i = 0; i < 400; ++i) file += "phrase number " + QByteArray::number(i) + "+\r\n";
  WriteFile(u"long.txt"_s, file);
  Form->Dialogs().ChooseFileToOpen = [this](const THost::TFileDialog&) -> std::optional<QString> {
    // Taken at the first moment the load lets events through.
    QMetaObject::invokeMethod(
        Form.get(), [this] { Save(u"window-progress.png"_s); }, Qt::QueuedConnection);
    return FilePath(u"long.txt"_s);
  };
  QTest::mouseClick(&Control<QAbstractButton>("SelectFileBTN"), Qt::LeftButton);
}

}  // namespace
