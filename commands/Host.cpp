/*
 * Default answers about the environment, which a host may override, taken from Qt and the standard
 * clock.
 */
#include "commands/Host.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

QString THost::ProgramFilePath() const {
  return QCoreApplication::applicationFilePath();
}

QString THost::LocalDateTimeText() const {
  // One reading serves both halves, so midnight cannot fall between date and time.
  const QDateTime now = QDateTime::currentDateTime();
  const QLocale locale = QLocale::system();
  return locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
         locale.toString(now.time(), QLocale::LongFormat);
}

std::chrono::system_clock::time_point THost::Now() const {
  return std::chrono::system_clock::now();
}
