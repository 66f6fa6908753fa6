// main of the in-process dialog tests: everything the dialog and Qt write goes into one private
// directory (settings, the runtime folder, TMPDIR), the offscreen platform draws the windows,
// and the texts are the built-in English ones unless a test binds a catalogue.

#include "core/StringTable.h"
#include "tests/ui/UiTestEnvironment.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qir::test::UiTestEnvironment environment;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString((environment.Path() / "config").string()));
    qir::ClearTranslations();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
