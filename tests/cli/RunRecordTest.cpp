// The record file: whole lines from writers in parallel, nothing half written.
#include "cli/RunRecord.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <thread>
#include <vector>

namespace qir::test {
namespace {

// Eight writers, each with its own open file as separate processes have, append lines of up to
// 40 KiB: every line arrives whole and once.
TEST(RunRecord, WritersInParallelNeverInterleave) {
    TempDir dir;
    const auto path = dir / "records.jsonl";
    constexpr int WRITERS = 8, LINES = 40;
    std::vector<std::thread> writers;
    for (int w = 0; w < WRITERS; ++w)
        writers.emplace_back([&path, w] {
            for (int k = 0; k < LINES; ++k) {
                const nlohmann::json j = {
                    {"writer", w}, {"line", k}, {"pad", std::string(1000u * (k % 41), 'x')}};
                std::string error;
                EXPECT_TRUE(cli::AppendRecordLine(path, j.dump(), error)) << error;
            }
        });
    for (std::thread& t : writers)
        t.join();
    std::ifstream in(path);
    std::map<std::pair<int, int>, int> seen;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line); // throws on a torn line
        ++seen[{j["writer"].get<int>(), j["line"].get<int>()}];
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(WRITERS * LINES));
    for (const auto& [key, count] : seen)
        EXPECT_EQ(count, 1) << key.first << "/" << key.second;
}

TEST(RunRecord, AFileThatCannotBeWrittenIsSaid) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(cli::AppendRecordLine(dir / "no" / "such" / "records.jsonl", "{}", error));
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
    // A full disk: /dev/full takes nothing.
    error.clear();
    EXPECT_FALSE(cli::AppendRecordLine("/dev/full", "{}", error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

} // namespace
} // namespace qir::test
