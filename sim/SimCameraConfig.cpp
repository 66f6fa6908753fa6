#include "sim/SimCameraConfig.h"

namespace qir::sim {
namespace {

// A flash part of the sample camera: 64 KiB sectors of typically 150 ms each, 256-byte pages of
// about 1 ms, as serial NOR flash is.
SimDeviceConfig Flash(std::string name, std::uint16_t devCode, std::uint32_t devNum,
                      std::uint32_t size, double maxEraseFactor) {
    SimDeviceConfig d;
    d.name = std::move(name);
    d.devCode = devCode;
    d.devNum = devNum;
    d.memory = SimMemoryKind::Flash;
    d.size = size;
    d.sectorSize = 0x10000;
    d.sectorEraseMs = 150;
    d.maxEraseFactor = maxEraseFactor;
    d.pageSize = 256;
    d.pageProgramMs = 1;
    d.readMsPerKiB = 0.05;
    d.checksumMsPerKiB = 0.1;
    d.versionAddress = 0;
    return d;
}

} // namespace

SimCameraConfig DefaultSimCameraConfig() {
    SimCameraConfig c;
    c.productId = 0x0006;
    c.bootloaderProductId = 0x0006;
    c.camType = 0x0120;
    c.camSubType = 0x0001;
    c.serialNumber = 21040017;
    c.bootloaderCommands = {0x0003, 0x1003, 0x1103, 0x1403, 0x1503, 0x1603, 0x1703,
                            0x1B03, 0x1C03, 0x0F04, 0x0111, 0x1104, 0x1704, 0x1804,
                            0x0004, 0x0110, 0x0810, 0x0D10, 0x0A10};
    c.flushInOnClearHalt = true; // the usual FX3 firmware flushes the endpoint it un-halts
    c.appDevices = {0x8203};     // the application needs its FPGA
    c.infoTexts[1] = "QIR SimCam 3";

    SimDeviceConfig fx3 = Flash("FX3", 0x8103, 0, 0x40000, 2.0);
    fx3.minor = 4;
    fx3.major = 1;
    fx3.variant = 1;
    fx3.access = SimMemoryAccess::Application;
    fx3.infoText = "FX3 USB controller";
    fx3.versionAddress = 12; // the first word of the boot image's first section
    c.devices.push_back(fx3);

    SimDeviceConfig fpga = Flash("FPGA", 0x8203, 1, 0x100000, 1.5);
    fpga.minor = 12;
    fpga.major = 2;
    fpga.variant = 3;
    fpga.access = SimMemoryAccess::Bootloader;
    fpga.infoText = "FPGA configuration flash";
    c.devices.push_back(fpga);

    SimDeviceConfig eeprom;
    eeprom.name = "EEPROM";
    eeprom.devCode = 0x8303;
    eeprom.devNum = 2;
    eeprom.minor = 1;
    eeprom.major = 1;
    eeprom.memory = SimMemoryKind::EEprom;
    eeprom.size = 0x2000;
    eeprom.eraseTimeMs = 200;
    eeprom.pageSize = 32;
    eeprom.pageProgramMs = 5; // an EEPROM's write cycle per page
    eeprom.readMsPerKiB = 0.1;
    eeprom.checksumMsPerKiB = 0.1;
    eeprom.versionAddress = 0;
    eeprom.access = SimMemoryAccess::Bootloader;
    eeprom.infoText = "Calibration EEPROM";
    c.devices.push_back(eeprom);
    return c;
}

} // namespace qir::sim
