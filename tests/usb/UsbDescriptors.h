#pragma once
// Raw USB descriptors of an emulated device, as the kernel shows them in sysfs ("descriptors":
// the device descriptor followed by the configuration with its interface and endpoints).

#include "sim/UsbDeviceModel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qir::test {

// One configuration (value 1) with interface 0 holding every endpoint of `enumeration` except
// the control endpoint at index 0, with the packet sizes of the enumeration's speed.
std::vector<std::uint8_t> DeviceDescriptors(const sim::UsbEnumeration& enumeration);

// The root hub of the host controller's bus of that speed (1d6b:0002 or 1d6b:0003): one hub
// interface with its status-change endpoint.
std::vector<std::uint8_t> RootHubDescriptors(sim::UsbSpeed speed);

// Lower-case hex digits, two per byte.
std::string HexBytes(const std::vector<std::uint8_t>& bytes);

} // namespace qir::test
