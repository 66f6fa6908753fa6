#pragma once
// One private directory for a whole UI test program: TMPDIR, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR point into it before Qt starts, so that nothing the dialog or Qt writes
// lands outside it. Removed at the end.

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>

namespace qir::test {

class UiTestEnvironment {
public:
    UiTestEnvironment() {
        std::filesystem::create_directories(m_dir / "config");
        std::filesystem::create_directories(m_dir / "runtime");
        std::filesystem::permissions(m_dir / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("TMPDIR", m_dir.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (m_dir / "runtime").c_str(), 1);
    }
    const std::filesystem::path& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir;
};

} // namespace qir::test
