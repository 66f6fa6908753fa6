#include "tools/Fx3Image.h"

#include "packet/ByteOrder.h"

namespace qir {

namespace {
void AppendLe32(Bytes& out, std::uint32_t value) {
    const std::size_t at = out.size();
    out.resize(at + 4);
    StoreLe32(out, at, value);
}
} // namespace

Bytes BuildFx3Image(const Fx3ImageSpec& spec) {
    Bytes out{'C', 'Y', spec.Control, spec.Type};
    std::uint32_t sum = 0;
    for (const Fx3Section& section : spec.Sections) {
        Bytes data = section.Data;
        data.resize((data.size() + 3) / 4 * 4, 0);
        AppendLe32(out, static_cast<std::uint32_t>(data.size() / 4));
        AppendLe32(out, section.Address);
        for (std::size_t i = 0; i < data.size(); i += 4) {
            sum += LoadLe32(data, i);
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    AppendLe32(out, 0);
    AppendLe32(out, spec.EntryAddress);
    AppendLe32(out, spec.Checksum.value_or(sum));
    return out;
}

} // namespace qir
