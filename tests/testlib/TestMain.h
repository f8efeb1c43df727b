#pragma once

#include "IsolatedEnvironment.h"

#include <QtTest>

// Like QTEST_MAIN, but the process first gets an isolated home (IsolatedEnvironment), before the
// application object reads any environment variable. Widget tests get a QApplication on the
// offscreen platform, the others a QCoreApplication. A test that needs an application class of
// its own defines SKYLET_TEST_APP_CLASS before including this header.
#ifndef SKYLET_TEST_APP_CLASS
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#define SKYLET_TEST_APP_CLASS QApplication
#else
#define SKYLET_TEST_APP_CLASS QCoreApplication
#endif
#endif

#define SKYLET_TEST_MAIN(TestObject)                                   \
    int main(int argc, char* argv[])                                   \
    {                                                                  \
        SkyletTest::IsolatedEnvironment environment;                   \
        SKYLET_TEST_APP_CLASS app(argc, argv);                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);                       \
        TestObject tc;                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                     \
        return QTest::qExec(&tc, argc, argv);                          \
    }
