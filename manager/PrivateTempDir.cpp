#include "manager/PrivateTempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace qir {

namespace {

// The directories this process has made and not yet removed. An interruption removes them from
// another thread than the one that uses them, so the set and the refusal of later Creates share
// one lock.
struct Registry {
    std::mutex mutex;
    std::set<std::string> paths;
    bool closed = false;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

void RemoveTree(const std::filesystem::path& path) {
    // A file being created in the directory at the same moment makes one pass fail with
    // "directory not empty"; the next pass takes it.
    for (int pass = 0; pass < 5; ++pass) {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
        if (!ec)
            return;
    }
}

// The owner's process id of a private directory's name; 0 when the name is not one.
pid_t OwnerOf(const std::string& name) {
    const std::string prefix = PRIVATE_TEMP_DIR_PREFIX;
    if (name.rfind(prefix, 0) != 0)
        return 0;
    std::size_t i = prefix.size();
    long long pid = 0;
    const std::size_t digits = i;
    while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 0x7FFFFFFF) {
        pid = pid * 10 + (name[i] - '0');
        ++i;
    }
    // mkdtemp replaces exactly six characters.
    if (i == digits || i + 7 != name.size() || name[i] != '-' || pid <= 0 || pid > 0x7FFFFFFF)
        return 0;
    return static_cast<pid_t>(pid);
}

} // namespace

PrivateTempDir::~PrivateTempDir() {
    if (m_path.empty())
        return;
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.paths.erase(m_path.string()) > 0)
        RemoveTree(m_path);
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool PrivateTempDir::Create() {
    if (!m_path.empty())
        return true;
    const std::filesystem::path tempDir = UserTempDirectory();
    RemoveStalePrivateTempDirs(tempDir);

    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (registry.closed)
        return false;
    const std::string pattern =
        (tempDir / (PRIVATE_TEMP_DIR_PREFIX + std::to_string(::getpid()) + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return false;
    // The lock tells a later run that this directory is in use, whatever its process id has
    // come to mean by then (a reused id, another pid namespace).
    const int fd = ::open(name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (fd >= 0)
            ::close(fd);
        ::rmdir(name.data());
        return false;
    }
    m_lockFd = fd;
    m_path = name.data();
    registry.paths.insert(m_path.string());
    return true;
}

std::filesystem::path UserTempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? std::filesystem::path(dir)
                                            : std::filesystem::path("/tmp");
}

int RemoveStalePrivateTempDirs(const std::filesystem::path& tempDir) {
    int removed = 0;
    std::error_code ec;
    std::filesystem::directory_iterator it(tempDir, ec);
    if (ec)
        return 0;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec)
            break;
        const std::filesystem::path path = it->path();
        const pid_t owner = OwnerOf(path.filename().string());
        if (owner == 0 || owner == ::getpid())
            continue;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        // Only when the owner is gone: a process of another user answers EPERM and counts as
        // alive.
        if (::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            RemoveTree(path);
            ++removed;
        }
        ::close(fd);
    }
    return removed;
}

void RemoveAllPrivateTempDirs() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.closed = true;
    for (const std::string& path : registry.paths)
        RemoveTree(path);
    registry.paths.clear();
}

} // namespace qir
