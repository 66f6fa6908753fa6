/*
 * Loads the manifest named by the one positional argument into a builder, writes the packet it
 * builds to the output path and reports its length.
 */
#include "tools/ppgtool/Commands.h"
#include "tools/ppgtool/FileIo.h"
#include "tools/ppgtool/Manifest.h"

namespace qir::ppgtool {

int RunBuild(const Arguments& args, std::ostream& out) {
    const OutputArguments a = SplitOutput(args, 1, true);
    const PacketBuilder builder = LoadManifest(a.Positional[0]);
    const Bytes bytes = builder.Build();
    WriteFileBytes(a.Output, bytes);
    out << "wrote " << a.Output << " (" << bytes.size() << " bytes)\n";
    return EXIT_OK;
}

} // namespace qir::ppgtool
