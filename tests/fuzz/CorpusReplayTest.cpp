// Runs one fuzz target over every file of its corpus directory. A fault the fuzzer once found
// shows up here again as a crash or a sanitizer report (asan preset).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> CorpusFiles() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QIR_FUZZ_CORPUS_DIR))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(CorpusReplay, EveryKeptInputRunsThroughTheTarget) {
    const auto files = CorpusFiles();
    ASSERT_FALSE(files.empty()) << "no corpus in " << QIR_FUZZ_CORPUS_DIR;
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << "cannot read " << path;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
        // libFuzzer reserves every other value than 0 and -1.
        const int rc = LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                              bytes.size());
        EXPECT_TRUE(rc == 0 || rc == -1) << rc;
    }
}

} // namespace
