// The private temporary directory: its name carries the owner's process id, and directories
// that dead processes left behind are removed by the next run, but nothing else.
#include "manager/PrivateTempDir.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qir::test {
namespace {

// The id of a process that has ended and been reaped.
pid_t DeadPid() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

class PrivateTempDirTest : public testing::Test {
protected:
    PrivateTempDirTest() {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", m_dir.Path().c_str(), 1);
    }
    ~PrivateTempDirTest() override {
        if (m_old.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", m_old.c_str(), 1);
    }
    std::filesystem::path MakeDir(const std::string& name) {
        const auto path = m_dir / name;
        std::filesystem::create_directory(path);
        WriteWholeFile(path / "fx3_temp.img", "image");
        return path;
    }
    TempDir m_dir;
    std::string m_old;
};

TEST_F(PrivateTempDirTest, NameCarriesTheOwnerAndTheDirectoryGoesAtTheEnd) {
    std::filesystem::path path;
    {
        PrivateTempDir dir;
        ASSERT_TRUE(dir.Create());
        path = dir.Path();
        const std::string name = path.filename().string();
        EXPECT_EQ(name.rfind("qir-programmer-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_all);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PrivateTempDirTest, OnlyDirectoriesOfDeadProcessesAreRemoved) {
    const std::string dead = std::to_string(DeadPid());
    const auto stale = MakeDir("qir-programmer-" + dead + "-abc123");
    const auto alive = MakeDir("qir-programmer-" + std::to_string(::getppid()) + "-abc123");
    const auto own = MakeDir("qir-programmer-" + std::to_string(::getpid()) + "-abc123");
    const auto noPid = MakeDir("qir-programmer-abc123"); // no owner to ask
    const auto other = MakeDir("qir-programmer-" + dead + "-abc123-mine");
    // A stale name that is a link must not lead the removal elsewhere.
    const auto target = MakeDir("elsewhere");
    std::filesystem::create_directory_symlink(target,
                                              m_dir / ("qir-programmer-" + dead + "-lnk123"));
    // A dead owner's directory that a live process holds locked stays.
    const auto locked = MakeDir("qir-programmer-" + dead + "-lck123");
    const int fd = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::flock(fd, LOCK_EX);
        ::pause();
        ::_exit(0);
    }
    ::close(fd);
    // Wait until the child holds the lock.
    for (int i = 0; i < 200; ++i) {
        const int probe = ::open(locked.c_str(), O_RDONLY | O_DIRECTORY);
        const bool held = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        ::close(probe);
        if (held)
            break;
        ::usleep(5000);
    }

    EXPECT_EQ(RemoveStalePrivateTempDirs(m_dir.Path()), 1);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);

    EXPECT_FALSE(std::filesystem::exists(stale));
    for (const auto& kept : {alive, own, noPid, other, target, locked})
        EXPECT_TRUE(std::filesystem::exists(kept / "fx3_temp.img")) << kept;
    EXPECT_TRUE(std::filesystem::is_symlink(m_dir / ("qir-programmer-" + dead + "-lnk123")));
}

} // namespace
} // namespace qir::test
