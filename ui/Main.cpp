// qir-programmer: the camera firmware updater's dialog.

#include "ui/ProgApp.h"

int main(int argc, char** argv) {
    // --help and --version are answered without a display.
    if (const auto answered = qir::CProg_App::AnswerWithoutWindow(qir::ScanCommandLine(argc, argv)))
        return *answered;
    // The application object comes first: it takes Qt's own options out of the command line
    // before ours is scanned.
    qir::CProg_App app(argc, argv);
    return app.Run();
}
