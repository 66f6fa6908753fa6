/*
 * Starts the built qir-programmer-cli and the packet tool for the tests. RunCli and
 * BuildSamplePacket build one shell command line, with each word passed through Quote, and run it
 * with std::system. RunCli's output goes to cli.stdout and cli.stderr in the test's directory and
 * is read back once the process has ended. CliProcess instead forks and execs the CLI itself,
 * writing to those same files, so a test can poll standard output with WaitForOutput, send signals
 * and then collect the result with Wait. RunShell reads a command's output through a pipe.
 */
#include "tests/cli/CliRunner.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <sys/wait.h>

namespace qir::test {

// Single quotes stop all shell expansion. A quote inside the word closes the quoted part, adds an
// escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string out = "'";
    for (const char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

namespace {
// std::system returns a wait status. Only a normal exit yields the program's code; a death by
// signal gives -1.
int System(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

// Trailing line feeds are dropped first, so "a\nb\n\n" gives "b". Output without any line feed is
// returned whole.
std::string CliRun::LastLine() const {
    std::string text = Out;
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    const std::size_t start = text.rfind('\n');
    return start == std::string::npos ? text : text.substr(start + 1);
}

CliRun RunCli(const std::vector<std::string>& args, const TempDir& dir,
              const std::vector<std::string>& env) {
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "literal" + temporary.
    std::string command = "cd ";
    command += Quote(dir.Path().string());
    command += " && env";
    auto add = [&command](const std::string& word) {
        command += ' ';
        command += Quote(word);
    };
    // The CLI's private directories land in the test's folder, where PrivateDirectoryLeft looks
    // for them.
    add("TMPDIR=" + dir.Path().string());
    add(std::string("QIR_SIM_CAMERA=") + QIR_SAMPLES_DIR + "/camera.json");
    add("QIR_SIM_SPEEDUP=20");
    // The English texts the tests expect, whatever the machine's locale (env may override).
    add("LC_ALL=C");
    // The test's settings come after the defaults, and env applies its words in order, so a test's
    // QIR_SIM_CAMERA, QIR_SIM_SPEEDUP or LC_ALL replaces the default.
    for (const std::string& e : env)
        add(e);
    add(QIR_CLI_PATH);
    for (const std::string& a : args)
        add(a);
    const auto out = dir / "cli.stdout";
    const auto err = dir / "cli.stderr";
    command += " >";
    command += Quote(out.string());
    command += " 2>";
    command += Quote(err.string());
    // Any read of standard input gets end of file at once instead of blocking the test.
    command += " </dev/null";
    CliRun run;
    run.ExitCode = System(command);
    run.Out = ReadWholeFile(out);
    run.Err = ReadWholeFile(err);
    return run;
}

std::string BuildSamplePacket(const TempDir& dir) {
    const std::string tool = Quote(QIR_PPGTOOL_PATH);
    const std::string samples = QIR_SAMPLES_DIR;
    const std::string others = (dir / "others.ppg").string();
    const std::string fx3 = (dir / "fx3.ppg").string();
    const std::string combined = (dir / "camera.ppg").string();
    const std::string command =
        "(" + tool + " build " + Quote(samples + "/others.json") + " -o " + Quote(others) + " && " +
        tool + " build " + Quote(samples + "/fx3.json") + " -o " + Quote(fx3) + " && " + tool +
        " combine " + Quote(others) + " " + Quote(fx3) + " -o " + Quote(combined) + ") >/dev/null";
    // The three steps are chained with &&, so the first failure stops the rest; any nonzero
    // status, or -1 after a signal, throws.
    if (System(command) != 0)
        throw std::runtime_error("ppgtool could not build the sample packet");
    return combined;
}

Shell RunShell(const TempDir& dir, const std::string& command) {
    const auto err = dir / "shell.stderr";
    const std::string line = "cd " + Quote(dir.Path().string()) + " && " + command + " 2>" +
                             Quote(err.string());
    Shell s;
    if (std::FILE* p = ::popen(line.c_str(), "r")) {
        std::array<char, 4096> buffer;
        for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), p)) > 0;)
            s.out.append(buffer.data(), n);
        const int status = ::pclose(p);
        s.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    s.err = ReadWholeFile(err);
    // Each notice line is removed together with its line feed, when it has one.
    s.err = std::regex_replace(s.err, std::regex("Running as user \"root\"[^\n]*\n?"), "");
    return s;
}

} // namespace qir::test

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace qir::test {

CliProcess::CliProcess(const std::vector<std::string>& args, const TempDir& dir,
                       const std::vector<std::string>& env, int stdoutFd)
    : m_out(dir / "cli.stdout"), m_err(dir / "cli.stderr") {
    std::vector<std::string> vars = {
        "TMPDIR=" + dir.Path().string(),
        std::string("QIR_SIM_CAMERA=") + QIR_SAMPLES_DIR + "/camera.json", "QIR_SIM_SPEEDUP=20"};
    for (const std::string& e : env)
        vars.push_back(e); // later settings win in the child's environment below
    std::vector<std::string> argv = {QIR_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // A caller's descriptor is used as given and is not closed here; it remains the caller's to
    // close.
    const int out =
        stdoutFd >= 0 ? stdoutFd : ::open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string cwd = dir.Path().string();
    // A failed chdir or execv ends the child with _exit(127), which skips the destructors and
    // stdio buffers copied from the test process.
    m_pid = ::fork();
    if (m_pid == 0) {
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(127);
        // putenv keeps the pointer rather than a copy; the child's vars stay alive until execv
        // replaces the process.
        for (const std::string& v : vars)
            ::putenv(const_cast<char*>(v.c_str()));
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> raw;
        for (std::string& a : argv)
            raw.push_back(a.data());
        raw.push_back(nullptr);
        ::execv(raw[0], raw.data());
        ::_exit(127);
    }
    if (stdoutFd < 0)
        ::close(out);
    ::close(err);
}

// m_pid is still positive only when Wait never ran. Such a child is killed and reaped, so no
// zombie stays behind.
CliProcess::~CliProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

// The file is read from its start on every 2 ms poll, so text written before the call also counts.
bool CliProcess::WaitForOutput(const std::string& text, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (ReadWholeFile(m_out).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void CliProcess::Signal(int signo) const {
    ::kill(m_pid, signo);
}

CliRun CliProcess::Wait() {
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
    CliRun run;
    // A death by signal is reported as 128 plus its number, as shells report it; SIGKILL, for
    // example, gives 137.
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.Out = ReadWholeFile(m_out);
    run.Err = ReadWholeFile(m_err);
    return run;
}

} // namespace qir::test
