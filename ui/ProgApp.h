#pragma once
// CProg_App: the application object of qir-programmer. It scans the command line that Qt leaves
// after taking its own options, chooses the language and the camera (the simulated one when
// QIR_SIM_CAMERA names a description), runs the main dialog modally and ends with its exit
// code.

#include "front/CommandLine.h"

#include <QApplication>

#include <optional>

namespace qir {

class CProg_App final : public QApplication {
    Q_OBJECT
public:
    // argc and argv as main received them; Qt removes its own options from them.
    CProg_App(int& argc, char** argv);

    // The whole run; returns the process exit code (also kept in m_nExitCode).
    int Run();

    // --help or --version on the command line: prints the answer and gives the exit code;
    // nothing otherwise. Needs no application object (and so no display).
    static std::optional<int> AnswerWithoutWindow(const CommandLine& cmd);

    int m_nExitCode = 0;
};

} // namespace qir
