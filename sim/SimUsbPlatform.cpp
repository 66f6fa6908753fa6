#include "sim/SimUsbPlatform.h"

#include <cstdlib>

#include "camera/CamUpdateFx3.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <algorithm>
#include <span>

namespace qir::sim {
namespace {

// The host's claims of devices' interfaces, across every simulated bus of the process: usbfs
// refuses a second claim (EBUSY) while a handle holds the interface, until that handle is
// closed or the device leaves (a new enumeration is a new device node).
struct Claim {
    const UsbDeviceModel* device;
    std::uint32_t generation;
    const SimUsbPlatform* holder;
};
std::mutex g_claimsMutex;
std::vector<Claim> g_claims;

bool TakeClaim(const Claim& claim) {
    std::lock_guard lock(g_claimsMutex);
    std::erase_if(g_claims, [](const Claim& c) { return c.device->Generation() != c.generation; });
    for (const Claim& c : g_claims)
        if (c.device == claim.device && c.generation == claim.generation)
            return false;
    g_claims.push_back(claim);
    return true;
}

void DropClaims(const SimUsbPlatform* holder) {
    std::lock_guard lock(g_claimsMutex);
    std::erase_if(g_claims, [holder](const Claim& c) { return c.holder == holder; });
}

// Slot of an endpoint address in the endpoint tables: number 0..15, IN in the upper half.
std::size_t EndpointSlot(std::uint8_t endpoint) {
    return (endpoint & 0x0F) + ((endpoint & 0x80) ? 16u : 0u);
}


} // namespace

std::string Usb2Peer(const std::string& port) {
    const std::size_t dash = port.find('-');
    unsigned bus = 0;
    for (std::size_t i = 0; i < dash && dash != std::string::npos; ++i) {
        if (port[i] < '0' || port[i] > '9' || bus > 255)
            return port;
        bus = bus * 10 + static_cast<unsigned>(port[i] - '0');
    }
    if (dash == std::string::npos || bus < 2)
        return port;
    return std::to_string(bus - 1) + port.substr(dash);
}

bool InCameraDeviceSet(std::uint16_t vendorId, std::uint16_t productId) {
    return vendorId == CameraVendorId() || IsFx3RomBootLoader(vendorId, productId);
}

SimUsbPlatform::SimUsbPlatform(std::shared_ptr<UsbDeviceModel> device) {
    Attach(std::move(device));
}

SimUsbPlatform::~SimUsbPlatform() {
    Close();
}

void SimUsbPlatform::Attach(std::shared_ptr<UsbDeviceModel> device, std::string port,
                            std::string usb2Port) {
    std::lock_guard lock(m_mutex);
    if (!device)
        return;
    if (usb2Port.empty())
        usb2Port = Usb2Peer(port);
    m_devices.push_back({std::move(device), std::move(port), std::move(usb2Port)});
}

void SimUsbPlatform::SetPort(std::string port) {
    std::lock_guard lock(m_mutex);
    m_port = std::move(port);
}

std::vector<SimUsbPlatform::Present> SimUsbPlatform::DeviceSet() const {
    std::vector<Plugged> plugged;
    std::string port;
    {
        std::lock_guard lock(m_mutex);
        plugged = m_devices;
        port = m_port;
    }
    std::vector<Present> set;
    for (const Plugged& p : plugged) {
        // A device that re-enumerates between the two looks is not taken in a torn state.
        const std::uint32_t generation = p.device->Generation();
        const auto e = p.device->Enumeration();
        if (!e || !InCameraDeviceSet(e->vendorId, e->productId) ||
            p.device->Generation() != generation)
            continue;
        const std::string& at = e->speed == UsbSpeed::High ? p.usb2Port : p.port;
        // A port chosen by either of its names holds what is there now, as the host finds the
        // companion through sysfs.
        if (!port.empty() && p.port != port && p.usb2Port != port)
            continue;
        set.push_back({p.device, at, *e, generation});
    }
    return set;
}

int SimUsbPlatform::CountDevices() {
    return static_cast<int>(DeviceSet().size());
}

std::vector<UsbDeviceInfo> SimUsbPlatform::ListDevices() {
    std::vector<UsbDeviceInfo> devices;
    for (const Present& p : DeviceSet())
        devices.push_back({p.port, p.enumeration.vendorId, p.enumeration.productId});
    return devices;
}

bool SimUsbPlatform::Open() {
    Close();
    const std::vector<Present> set = DeviceSet();
    if (set.empty())
        return false;
    const Present& p = set.front();
    // A device another handle holds is refused, as the host refuses the claim.
    if (!TakeClaim({p.device.get(), p.generation, this}))
        return false;
    m_open = p.device;
    m_openGeneration = p.generation;
    m_vendorId = p.enumeration.vendorId;
    m_productId = p.enumeration.productId;
    m_endpoints = p.enumeration.endpoints;
    // The bus its name begins with; a new address at every enumeration, as a host gives one.
    m_address.bus = static_cast<std::uint16_t>(std::atoi(p.port.c_str()));
    m_address.device = static_cast<std::uint8_t>(p.generation % 127 + 1);
    for (const UsbEndpoint& ep : m_endpoints)
        if (ep.type == UsbTransferType::Bulk)
            m_maxPacket[EndpointSlot(ep.address)] = BulkMaxPacketSize(p.enumeration.speed);
    return true;
}

UsbAddress SimUsbPlatform::Address() const {
    return m_open ? m_address : UsbAddress{};
}

bool SimUsbPlatform::IsOpen() const {
    return m_open != nullptr;
}
std::uint16_t SimUsbPlatform::VendorId() const {
    return m_vendorId;
}
std::uint16_t SimUsbPlatform::ProductId() const {
    return m_productId;
}
std::vector<UsbEndpoint> SimUsbPlatform::Endpoints() const {
    return m_open ? m_endpoints : std::vector<UsbEndpoint>{};
}

void SimUsbPlatform::Close() {
    DropClaims(this);
    m_open.reset();
    m_stalled = {};
    m_maxPacket = {};
    m_endpoints.clear();
}

UsbDeviceModel* SimUsbPlatform::Current() const {
    if (!m_open || m_open->Generation() != m_openGeneration)
        return nullptr;
    return m_open.get();
}

bool SimUsbPlatform::Failed(std::uint8_t endpoint, UsbModelStatus s, std::uint32_t start,
                            std::uint32_t timeoutMs, UsbPipeStatus& status) {
    switch (s) {
    case UsbModelStatus::Gone:
        status = {SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE};
        return false;
    case UsbModelStatus::Stall:
        m_stalled[EndpointSlot(endpoint)] = true;
        status = {SIM_OS_STALL, SIM_USB_STATUS_STALL};
        return false;
    case UsbModelStatus::Overflow:
        status = {SIM_OS_OVERFLOW, SIM_USB_STATUS_BABBLE};
        return false;
    case UsbModelStatus::LostInTimeout:
        // Nothing tells the host that the data moved: its transfer waits out the timeout.
        if (const std::uint32_t elapsed = TicksSince(start); elapsed < timeoutMs)
            SleepTicks(timeoutMs - elapsed);
        break;
    case UsbModelStatus::Ok:
    case UsbModelStatus::Pending:
    case UsbModelStatus::Timeout:
        break;
    }
    // Timed out: the transfer is cancelled on the host; the device never hears of it.
    status = {SIM_OS_TIMEOUT, SIM_USB_STATUS_CANCELED};
    return false;
}

bool SimUsbPlatform::BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                                  std::uint32_t timeoutMs, UsbPipeStatus& status) {
    {
        std::lock_guard lock(m_mutex);
        ++m_bulkCount;
    }
    status = {};
    const std::uint32_t maxLength = length;
    length = 0;
    if (!m_open) {
        status = {SIM_OS_NOT_OPEN, 0};
        return false;
    }
    const std::uint32_t start = GetTickCount32();

    if ((endpoint & 0x80) == 0) {
        for (;;) {
            UsbDeviceModel* dev = Current();
            if (!dev)
                return Failed(endpoint, UsbModelStatus::Gone, start, timeoutMs, status);
            const UsbModelStatus s = dev->BulkOut(endpoint, {data, maxLength});
            if (s == UsbModelStatus::Ok) {
                length = maxLength;
                return true;
            }
            // A NAK keeps the OUT pending on the host, which asks again until its timeout. As
            // for IN below, a poll that wakes after the deadline still asks once more: the
            // device may have been ready in time.
            if (s != UsbModelStatus::Pending || TicksSince(start) >= timeoutMs)
                return Failed(endpoint, s, start, timeoutMs, status);
            SleepTicks(m_pollMs);
        }
    }

    // The host asks for whole packets, as the libusb adapter does, so that a full last packet
    // fits; whatever lies beyond the caller's length is dropped.
    std::span<std::uint8_t> buffer{data, maxLength};
    if (const std::uint32_t packet = m_maxPacket[EndpointSlot(endpoint)];
        packet != 0 && maxLength % packet != 0) {
        m_inBuffer.resize((maxLength / packet + 1) * packet);
        buffer = m_inBuffer;
    }
    for (;;) {
        UsbDeviceModel* dev = Current();
        if (!dev)
            return Failed(endpoint, UsbModelStatus::Gone, start, timeoutMs, status);
        // A poll may wake long after the deadline (the fast clock runs far ahead of the
        // scheduler): an answer counts when it was ready before the transfer timed out, not
        // when the poll happened to look.
        const auto readyAt = dev->InReadyAt(endpoint);
        const auto readySinceStart = static_cast<std::int32_t>(readyAt.value_or(start) - start);
        if (!readyAt || readySinceStart <= 0 ||
            static_cast<std::uint32_t>(readySinceStart) <= timeoutMs) {
            std::size_t received = 0;
            const UsbModelStatus s = dev->BulkIn(endpoint, buffer, received);
            if (s == UsbModelStatus::Ok || s == UsbModelStatus::Overflow) {
                // A babble ends the transfer with the packets that came before it.
                length = static_cast<std::uint32_t>(std::min<std::size_t>(received, maxLength));
                if (buffer.data() != data)
                    std::copy_n(buffer.begin(), length, data);
            }
            if (s == UsbModelStatus::Ok)
                return true;
            if (s != UsbModelStatus::Pending)
                return Failed(endpoint, s, start, timeoutMs, status);
        }
        // Timed out: a response the device makes later waits for the next IN transfer.
        if (TicksSince(start) >= timeoutMs)
            return Failed(endpoint, UsbModelStatus::Pending, start, timeoutMs, status);
        SleepTicks(m_pollMs);
    }
}

void SimUsbPlatform::AbortPipe(std::uint8_t endpoint) {
    {
        std::lock_guard lock(m_mutex);
        ++m_abortCount;
    }
    // Nothing is pending once a transfer has returned, so the abort has nothing to cancel and
    // the device hears nothing of it. The one lasting pipe state is a halted endpoint, which is
    // cleared with a request the device does see.
    bool& stalled = m_stalled[EndpointSlot(endpoint)];
    if (!stalled)
        return;
    stalled = false;
    if (UsbDeviceModel* dev = Current())
        dev->ClearHalt(endpoint);
}

bool SimUsbPlatform::ControlTransfer(UsbDirection direction, std::uint8_t bRequest,
                                     std::uint16_t wValue, std::uint16_t wIndex, std::uint8_t* data,
                                     std::uint16_t length, std::uint32_t& transferred) {
    transferred = 0;
    UsbDeviceModel* dev = Current();
    if (!dev || (length != 0 && data == nullptr))
        return false;
    const std::uint8_t setupType = direction == UsbDirection::DeviceToHost ? 0xC0 : 0x40;
    std::size_t moved = 0;
    const UsbModelStatus s =
        dev->Control(setupType, bRequest, wValue, wIndex, {data, length}, moved);
    if (s == UsbModelStatus::Timeout) {
        // The device never completes the request: the host waits out its timeout.
        SleepTicks(USB_CONTROL_TIMEOUT_MS);
        return false;
    }
    if (s != UsbModelStatus::Ok)
        return false;
    transferred = static_cast<std::uint32_t>(moved);
    return true;
}

std::uint32_t SimUsbPlatform::BulkTransferCount() const {
    std::lock_guard lock(m_mutex);
    return m_bulkCount;
}

std::uint32_t SimUsbPlatform::AbortCount() const {
    std::lock_guard lock(m_mutex);
    return m_abortCount;
}

} // namespace qir::sim
