#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/ApplicationSetup.h"
#include "core/BrainCore_u.h"
#include "text/Encoding.h"
#include "ui/main_f.h"
#include "ui/wait_f.h"

namespace {

bool HasDisplay() {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* value = std::getenv(variable); value && *value) return true;
  return false;
}

// While the toolkit starts, a fatal message (no reachable display, no platform plugin) ends the
// program with a message and exit code 1 rather than an abort with a core dump.
void ExitOnFatalStartMessage(QtMsgType type, const QMessageLogContext& /*context*/,
                             const QString& message) {
  std::fprintf(stderr, "sentoria: %s\n", qPrintable(message));
  if (type != QtFatalMsg) return;
  std::fprintf(stderr, "sentoria: the window cannot be shown without a working display.\n");
  std::fflush(nullptr);
  std::_Exit(1);
}

// A failed consistency check of the core: a modal box with the message; the core then ends the
// process with exit code 1. The core's worker threads cannot show a box (the window's thread
// waits for them), so a check that fails there goes to stderr.
void ShowGuardMessage(const std::string& message) {
  if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
    std::fprintf(stderr, "sentoria: %s\n", message.c_str());
    return;
  }
  // The box comes whole, not under the progress window of the command that failed.
  for (QWidget* window : QApplication::topLevelWidgets())
    if (qobject_cast<TWaitForm*>(window)) window->hide();
  QMessageBox::critical(nullptr, QStringLiteral("Sentoria"), FromCp1251(message));
}

}  // namespace

int main(int argc, char** argv) {
  if (!HasDisplay()) {
    std::fprintf(stderr,
                 "sentoria: no display: neither DISPLAY nor WAYLAND_DISPLAY nor QT_QPA_PLATFORM "
                 "is set. Start the program in a graphical session.\n");
    return 1;
  }
  const QtMessageHandler defaultHandler = qInstallMessageHandler(&ExitOnFatalStartMessage);
  QApplication application(argc, argv);
  qInstallMessageHandler(defaultHandler);
  SetUpApplication(application);
  SetGuardHook(&ShowGuardMessage);

  TMainForm form;
  form.show();
  return QApplication::exec();
}
