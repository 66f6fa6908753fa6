#pragma once
// Description of a simulated camera: its ids, camera type, devices with their memories and
// installed firmware, info texts and the times it spends off the bus. Built in code, or read
// from a JSON file (SimCameraJson.h; format in the README, example in samples/camera.json).

#include "sim/UsbDeviceModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qir::sim {

// The camera's answers that this system does not interpret (it passes them on unchanged).
inline constexpr std::uint32_t SIM_ERR_NO_SELECTION =
    0x80341001u;                                              // no (or the wrong) device selected
inline constexpr std::uint32_t SIM_ERR_ADDRESS = 0x80341002u; // address range outside the memory
inline constexpr std::uint32_t SIM_ERR_WRONG_MEMORY =
    0x80341003u;                                                // flash command on EEPROM or back
inline constexpr std::uint32_t SIM_ERR_GUARD = 0x80341004u;     // guard value or word wrong
inline constexpr std::uint32_t SIM_ERR_CHECKSUM = 0x80341005u;  // checksum verify mismatch
inline constexpr std::uint32_t SIM_ERR_TELEGRAM = 0x80341006u;  // bad length or checksum
inline constexpr std::uint32_t SIM_ERR_PARAMETER = 0x80341007u; // unknown selector and the like
inline constexpr std::uint32_t SIM_ERR_WRONG_MODE =
    0x80341008u; // memory command in a mode (application or boot loader) the device refuses it in
// Not-supported answer: 0x80001020 with layer bits 0x34 (matches under both masks).
inline constexpr std::uint32_t SIM_NOT_SUPPORTED = 0x80341020u;
// Refusal of an alternative selection (ExpectNotSupported then sends its follow-up probe).
inline constexpr std::uint32_t SIM_REFUSED_SELECT = 0x80341052u;

// A duration that never ends (a device that never comes back).
inline constexpr std::uint32_t SIM_FOREVER = 0xFFFFFFFFu;

enum class SimMemoryKind : std::uint8_t { Flash, EEprom };

// In which firmware a device's memory commands (erase, write, read, checksum) are accepted.
enum class SimMemoryAccess : std::uint8_t { Both, Application, Bootloader };

enum class SimMode : std::uint8_t {
    Application,      // camera application firmware, product id `productId`
    CameraBootloader, // the camera's own boot loader (0x0F04 reports 1)
    Fx3RomBootloader, // the FX3 ROM boot loader, 04B4:00F3, control endpoint only
    OffBus,           // rebooting or unplugged
};

struct SimDeviceConfig {
    bool operator==(const SimDeviceConfig&) const = default;

    std::string name; // at most 15 characters reach the version list
    std::uint16_t devCode = 0;
    std::uint32_t devNum = 0; // position in the version list (0..99)
    std::uint8_t minor = 0;
    std::uint8_t major = 0;
    std::uint16_t variant = 0;
    SimMemoryKind memory = SimMemoryKind::Flash;
    std::uint32_t baseAddress = 0; // device address of the first memory byte
    std::uint32_t size = 0;        // bytes; erased value 0xFF
    std::uint32_t eraseTimeMs = 0; // fixed ticks of every erase, besides its sectors
    bool altSelect = false; // selecting it again while selected is refused (SIM_REFUSED_SELECT)
    std::string infoText;   // answered for info text selector 0x20000 + devNum
    SimMemoryAccess access = SimMemoryAccess::Both;

    // Flash physics. An erase clears one sector after the other, each taking sectorEraseMs
    // (typical) times a factor between 1 and maxEraseFactor, as a part's data sheet gives a
    // typical and a maximum time; a block write programs page after page. 0: instant.
    std::uint32_t sectorSize = 0; // bytes; 0: the whole memory is one sector
    std::uint32_t sectorEraseMs = 0;
    double maxEraseFactor = 1.0;
    std::uint32_t pageSize = 256;
    std::uint32_t pageProgramMs = 0;
    double readMsPerKiB = 0;     // a block read takes this long per KiB
    double checksumMsPerKiB = 0; // a checksum command takes this long per KiB summed
    // Where the firmware image in this memory carries its version record (u8 minor, u8 major,
    // u16 variant), as a device address; none: the firmware reports the described version.
    std::optional<std::uint32_t> versionAddress;
};

struct SimCameraConfig {
    bool operator==(const SimCameraConfig&) const = default;

    std::uint16_t vendorId = 0; // 0: the camera vendor id setting (CameraVendorId())
    std::uint16_t productId = 0x0006;
    std::uint16_t bootloaderProductId = 0x0006; // in the camera's own boot loader
    std::uint16_t camType = 0;
    std::uint16_t camSubType = 0;
    std::uint32_t serialNumber = 0;
    SimMode startMode = SimMode::Application;
    std::uint32_t rebootTimeMs = 2000;     // off the bus after 0x1704 / 0x1804
    std::uint32_t fx3ResetTimeMs = 1000;   // off the bus after select 0x8103 + 0x0004
    std::uint32_t fx3BootTimeMs = 2000;    // off the bus after the jump into the RAM image
    std::uint32_t fx3BootTimePerKiBMs = 0; // added to fx3BootTimeMs per KiB written to RAM
    std::uint32_t fx3JumpLeaveMs = 0;      // the ROM loader stays on the bus this long after
                                           // the jump request before it leaves
    // Commands the camera's own boot loader knows (empty: every command); it answers others
    // with notSupportedCode. Device selections are always known.
    std::vector<std::uint16_t> bootloaderCommands;
    bool flushInOnClearHalt = false;   // clearing the IN endpoint's halt drops queued answers
    std::uint32_t responseDelayMs = 0; // every response becomes ready this late
    UsbSpeed speed = UsbSpeed::Super;  // of the camera's firmware; the ROM loader runs at high
    std::uint32_t answerPadding = 0;   // answers are padded with zeros to this many bytes
    bool zlp = true;            // an answer of whole packets is ended by a zero-length packet
    std::uint32_t outQueue = 2; // telegrams taken while busy; more OUT transfers are NAKed
    // What the firmware checks at power-on before it starts the camera application (otherwise
    // it stays in the camera's boot loader): these devices hold complete images and, when
    // validationRequired, the validation status is 1.
    std::vector<std::uint16_t> appDevices;
    bool validationRequired = false;
    std::uint16_t validationStatus = 0; // as the camera left the factory
    std::uint16_t fx3DevCode = 0x8103;  // the DevCode that 0x0004 restarts into the ROM loader
    std::uint32_t notSupportedCode = SIM_NOT_SUPPORTED;
    std::map<std::uint32_t, std::string> infoTexts; // selector -> text (1: camera name)
    std::vector<SimDeviceConfig> devices;
};

// The default simulated camera: samples/camera.json, built into the library and parsed once (the
// FX3 controller 0x8103, an FPGA flash and an EEPROM). A sample that does not parse aborts.
SimCameraConfig DefaultSimCameraConfig();

} // namespace qir::sim
