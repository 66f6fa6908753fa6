/*
 * Splits a log file at CRLF line ends and keeps, in file order, each non-empty line that starts
 * with neither the banner text nor "log_bits"; a bare LF does not split a line.
 */
#include "tests/support/LogEntries.h"

#include "tests/support/TempDir.h"

namespace qir::test {

std::vector<std::string> LogEntries(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    const std::string text = ReadWholeFile(file);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.rfind("QIR Programmer logfile", 0) != 0 &&
            line.rfind("log_bits", 0) != 0)
            lines.push_back(line);
        // Steps over both bytes of the CRLF; after the last line pos passes the text size and the
        // loop ends.
        pos = end + 2;
    }
    return lines;
}

} // namespace qir::test
