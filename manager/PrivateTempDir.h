#pragma once
// A private directory for the manager's temporary files, made with mkdtemp inside the
// temporary directory ($TMPDIR, else /tmp) on first use and removed with everything in it when
// the object ends. Only the user can reach it, so the fixed file names inside it cannot be
// raced or redirected by others.
//
// Its name carries the owning process id ("qir-programmer-<pid>-XXXXXX") and the process holds
// an exclusive lock on it while it lives. A process killed outright (SIGKILL, power loss) leaves
// its directory behind; the next Create removes such directories of the same user once their
// process is gone and nobody holds their lock.

#include <filesystem>

namespace qir {

inline constexpr const char* PRIVATE_TEMP_DIR_PREFIX = "qir-programmer-";

class PrivateTempDir {
public:
    PrivateTempDir() = default;
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir&) = delete;
    PrivateTempDir& operator=(const PrivateTempDir&) = delete;

    // Makes the directory unless it exists already; false when it cannot be made, or after
    // RemoveAllPrivateTempDirs.
    bool Create();
    // Empty until Create succeeded.
    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    int m_lockFd = -1;
};

// The user's temporary directory: $TMPDIR when set and not empty, else /tmp.
std::filesystem::path UserTempDirectory();

// Removes the private directories that dead processes of this user left in `tempDir`; returns
// how many were removed.
int RemoveStalePrivateTempDirs(const std::filesystem::path& tempDir);

// Removes every private directory of this process now and refuses later Creates. For a process
// that ends at once (an interruption) while another thread may still be using a directory; safe
// to call from any thread.
void RemoveAllPrivateTempDirs();

} // namespace qir
