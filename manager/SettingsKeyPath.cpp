/*
 * Keeps one process-wide string behind a getter and setter; the function-local static starts empty
 * on first use.
 */
#include "manager/SettingsKeyPath.h"

#include <utility>

namespace qir {

namespace {
std::string& KeyPath() {
    static std::string path;
    return path;
}
} // namespace

const std::string& GetSettingsKeyPath() {
    return KeyPath();
}

void SetSettingsKeyPath(std::string path) {
    KeyPath() = std::move(path);
}

} // namespace qir
