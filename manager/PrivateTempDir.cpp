#include "manager/PrivateTempDir.h"

#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace qir {

PrivateTempDir::~PrivateTempDir() {
    if (m_path.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
}

bool PrivateTempDir::Create() {
    if (!m_path.empty())
        return true;
    const std::string pattern = (UserTempDirectory() / "qir-programmer-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()) == nullptr)
        return false;
    m_path = name.data();
    return true;
}

std::filesystem::path UserTempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir != nullptr && *dir != '\0') ? std::filesystem::path(dir)
                                            : std::filesystem::path("/tmp");
}

} // namespace qir
