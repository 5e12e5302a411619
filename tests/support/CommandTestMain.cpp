#include <QCoreApplication>
#include <gtest/gtest.h>

// The commands use QtCore (files, encodings, dates), which wants an application object.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  QCoreApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
