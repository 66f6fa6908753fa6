#pragma once
// A test that shows a known failure of the host, kept running until the host is mended: the
// body must fail (its failures are reported as expected and do not fail the test); once it
// passes, the test fails so that the mark is taken away.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <iostream>

namespace qir::test {

template <class Body> void ExpectedToFail(const char* why, Body body) {
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        body();
    }
    if (failures.size() == 0) {
        ADD_FAILURE() << "passes now, take the mark away: " << why;
        return;
    }
    std::cout << "expected failure (" << why << "): " << failures.GetTestPartResult(0).message()
              << "\n";
}

} // namespace qir::test
