#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

#include "ui/ApplicationSetup.h"

// The window tests need no display: they run on the offscreen platform with a virtual desktop
// screen unless QT_QPA_PLATFORM names another one (xcb under xvfb-run, to watch them). Test
// discovery runs this program without the tests' environment, so the default is set here. The
// application is set up as the program's entry sets it up.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", SENTORIA_TEST_PLATFORM);
  // The toolkit's dialogs keep their state (their folder, the widths of their columns) in the
  // user's settings; the tests keep it in a folder of tests instead.
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  SetUpApplication(app);
  return RUN_ALL_TESTS();
}
