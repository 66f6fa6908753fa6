// main of the in-process dialog tests: everything the dialog and Qt write goes into one private
// directory (settings, the runtime folder, TMPDIR), the offscreen platform draws the windows
// (or a real X server's xcb platform, see xvfb-run.sh),
// and the texts are the built-in English ones unless a test binds a catalogue.

#include "core/StringTable.h"
#include "tests/ui/UiTestEnvironment.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    qir::test::UiTestEnvironment environment;
    // QIR_UI_TEST_XCB=1 (under Xvfb, tests/ui/xvfb-run.sh) keeps the xcb platform.
    const char* xcb = std::getenv("QIR_UI_TEST_XCB");
    if (!(xcb && std::string(xcb) == "1"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (xcb && std::string(xcb) == "1" && QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::fprintf(stderr, "asked for xcb, running on %s\n",
                     QGuiApplication::platformName().toLocal8Bit().constData());
        return 1;
    }
    QApplication::setQuitOnLastWindowClosed(false);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((environment.Path() / "config").string()));
    qir::ClearTranslations();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
