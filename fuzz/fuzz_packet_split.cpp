// A combined packet file from outside, as the manager loads it: cut into the FX3 packet and the
// packet of the other devices, both loaded through the engine, the FX3 image kept aside. The
// camera is a fake one on which every query times out (it answers nothing), and the clock runs
// fast so that the manager's pauses pass at once.
#include "core/TickClock.h"
#include "fuzz/FuzzTempFile.h"
#include "fuzz/FuzzUsbPlatform.h"
#include "manager/ProgManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qir;
    const auto& path = fuzz::WriteFuzzFile(data, size);
    const ScopedFastClock fast(100000);
    CProgManager manager;
    manager.SetUsbPlatformFactory(
        [] { return std::make_unique<fuzz::FuzzUsbPlatform>(std::span<const std::uint8_t>()); });
    manager.Init();
    manager.SplitPacketFile(path);
    return 0;
}
