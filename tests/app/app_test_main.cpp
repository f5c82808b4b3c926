// The window tests need one application object for the whole run; settings
// and per-user files go to Qt's test locations, never the user's own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  QApplication::setOrganizationName("HarlowmedeTest");
  QApplication::setApplicationName("QuilloraTest");
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
