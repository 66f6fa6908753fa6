#pragma once
// QIR_FIXED_WAITS=1 for the lifetime of the object: the camera's original fixed waits instead
// of waits that end when the camera is there. Tests run one per process, so the setting does not
// reach another test.

#include <cstdlib>

namespace qir::test {

class ScopedFixedWaits {
public:
    ScopedFixedWaits() { setenv("QIR_FIXED_WAITS", "1", 1); }
    ~ScopedFixedWaits() { unsetenv("QIR_FIXED_WAITS"); }
    ScopedFixedWaits(const ScopedFixedWaits&) = delete;
    ScopedFixedWaits& operator=(const ScopedFixedWaits&) = delete;
};

} // namespace qir::test
