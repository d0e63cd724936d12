// The GUI tests run inside one QApplication on Qt's offscreen platform (no display needed).
#include <gtest/gtest.h>

#include <QApplication>

#include "catalogue/categories.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  kestory::LoadCategories();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
