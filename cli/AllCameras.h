#pragma once
// --all: the run on every attached camera at once, one worker process per camera, each bound to
// its USB port (--port PORT) through every reboot and the FX3 route, with its own log and its
// own record line. The workers' lines are shown as they come, each with its camera's port and,
// once the worker has printed it, the camera's serial number; a table of every camera's result
// and time ends the run, whose exit code is the worst of the workers' (WorseExitCode). An
// interrupt signal is passed on to every worker, which decides by its own rules.

#include <cstdio>
#include <string>
#include <vector>

namespace qir::cli {

// `args` are the program's arguments without its path and without --all; `ports` the ports of
// the attached cameras.
int RunOnAllCameras(const std::vector<std::string>& args, const std::vector<std::string>& ports,
                    std::FILE* out);

} // namespace qir::cli
