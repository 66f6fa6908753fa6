#pragma once
// A USB platform for the fuzz targets: one camera application that is always there, takes every
// bulk OUT transfer and answers every bulk IN transfer with bytes taken from the fuzz input.
// Nothing here waits, so the targets stay fast and deterministic.
//
// The input is read as a sequence of responses, each a two-byte little-endian length word and
// then the bytes: a length of 0..512 answers with that many bytes (fewer when the input ends),
// 513 fails as if the device had left the bus, 514 fails as a timeout. An input that has run
// out fails every further IN transfer as a timeout.
//
// Vendor control transfers behave like the FX3 ROM boot loader's RAM as far as a download
// looks at it: a read hands back the bytes of the last write.

#include "camera/UsbPlatform.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qir::fuzz {

class FuzzUsbPlatform : public UsbPlatform {
public:
    explicit FuzzUsbPlatform(std::span<const std::uint8_t> input) : m_input(input) {}

    int CountDevices() override { return 1; }
    std::vector<UsbDeviceInfo> ListDevices() override { return {{"1-1", VendorId(), ProductId()}}; }
    bool Open() override;
    bool IsOpen() const override { return m_bOpen; }
    std::uint16_t VendorId() const override;
    std::uint16_t ProductId() const override;
    std::vector<UsbEndpoint> Endpoints() const override;
    void Close() override { m_bOpen = false; }
    bool BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                      std::uint32_t timeoutMs, UsbPipeStatus& status) override;
    void AbortPipe(std::uint8_t) override {}
    bool ControlTransfer(UsbDirection direction, std::uint8_t bRequest, std::uint16_t wValue,
                         std::uint16_t wIndex, std::uint8_t* data, std::uint16_t length,
                         std::uint32_t& transferred) override;

    // True once every input byte has been handed out.
    bool Exhausted() const { return m_input.empty(); }

private:
    std::span<const std::uint8_t> m_input;
    bool m_bOpen = false;
    bool m_bEverOpened = false;
    std::vector<std::uint8_t> m_lastWrite;
};

} // namespace qir::fuzz
