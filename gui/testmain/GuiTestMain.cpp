// The main of every GUI test: Qt's offscreen platform, a fixed style and scale, no language chosen
// (so the program's own texts show), and the application object that stops exceptions.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "KSGuiApplication.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("QT_SCALE_FACTOR", "1", 1);
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  ::testing::InitGoogleTest(&argc, argv);
  ksgui::TGuiApplication app(argc, argv);
  QApplication::setStyle(QStringLiteral("Fusion"));
  return RUN_ALL_TESTS();
}
