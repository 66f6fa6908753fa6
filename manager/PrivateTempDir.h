#pragma once
// A private directory for the manager's temporary files, made with mkdtemp inside the
// temporary directory ($TMPDIR, else /tmp) on first use and removed with everything in it when
// the object ends. Only the user can reach it, so the fixed file names inside it cannot be
// raced or redirected by others.

#include <filesystem>

namespace qir {

class PrivateTempDir {
public:
    PrivateTempDir() = default;
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    // Makes the directory unless it exists already; false when it cannot be made.
    bool Create();
    // Empty until Create succeeded.
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// The user's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path UserTempDirectory();

} // namespace qir
