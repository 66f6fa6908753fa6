// A packet manifest from outside, as ppgtool build reads it: parsed, checked and built into a
// packet. A manifest may only ever be refused with a ToolError (a message for the user); any
// other exception escaping the reader is a fault. Data sources named by "file" are looked up
// beside the fuzz input file, which is the input itself.
#include "fuzz/FuzzTempFile.h"
#include "tools/ppgtool/Manifest.h"
#include "tools/ppgtool/ToolError.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const auto& path = fuzz::WriteFuzzFile(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const PacketBuilder builder = ppgtool::BuilderFromManifest(text, path.parent_path());
        (void)builder.Build();
    } catch (const ppgtool::ToolError&) {
        // Refused with a message: the expected way out for a bad manifest.
    } catch (const std::exception& e) {
        std::fprintf(stderr, "manifest reader let an exception escape: %s\n", e.what());
        std::abort();
    }
    return 0;
}
