// The UI tests' main: one QApplication for every test, on the offscreen platform unless the
// environment asks for another (gtest_discover_tests runs the program at build time without the
// test environment, so the default is set here).
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
