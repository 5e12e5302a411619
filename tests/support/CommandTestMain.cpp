#include <gtest/gtest.h>

#include <QCoreApplication>

// The commands use QtCore (files, encodings, dates), which wants an application object.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
