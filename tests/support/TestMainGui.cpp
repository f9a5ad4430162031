/*
 * Runs GUI tests: the environment is isolated before QApplication reads it, then GoogleTest takes
 * over.
 */
#include <QApplication>
#include <clocale>
#include <gtest/gtest.h>

#include "tests/support/TestEnv.h"

int main(int argc, char** argv)
{
    zvtest::IsolateEnvironment();
    QApplication app(argc, argv);
    // QApplication takes up the user's locale, so the decimal point is set back after it.
    std::setlocale(LC_NUMERIC, "C");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
