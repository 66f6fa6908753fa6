#pragma once
// Raw USB descriptors of an emulated device, as the kernel shows them in sysfs ("descriptors":
// the device descriptor followed by the configuration with its interface and endpoints).

#include "sim/UsbDeviceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qir::test {

// One configuration (value 1) with interface 0 holding every endpoint of `enumeration` except
// the control endpoint at index 0.
std::vector<std::uint8_t> DeviceDescriptors(const sim::UsbEnumeration& enumeration);

// Lower-case hex digits, two per byte.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

} // namespace qir::test
