#include "sim/SimCameraConfig.h"

namespace qir::sim {

SimCameraConfig DefaultSimCameraConfig() {
    SimCameraConfig c;
    c.camType = 0x0120;
    c.camSubType = 0x0001;
    c.serialNumber = 21040017;
    c.infoTexts[1] = "QIR SimCam 3";
    c.devices.push_back({"FX3", 0x8103, 0, 4, 1, 1, SimMemoryKind::Flash, 0x00000000, 0x40000, 1000,
                         false, "FX3 USB controller"});
    c.devices.push_back({"FPGA", 0x8203, 1, 12, 2, 3, SimMemoryKind::Flash, 0x00000000, 0x100000,
                         3000, false, "FPGA configuration flash"});
    c.devices.push_back({"EEPROM", 0x8303, 2, 1, 1, 0, SimMemoryKind::EEprom, 0x00000000, 0x2000,
                         200, false, "Calibration EEPROM"});
    return c;
}

} // namespace qir::sim
