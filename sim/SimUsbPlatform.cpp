#include "sim/SimUsbPlatform.h"

#include "camera/CamUpdateFx3.h"
#include "core/Settings.h"
#include "core/TickClock.h"

namespace qir::sim {
namespace {

// Slot of an endpoint address in the stall table: number 0..15, IN in the upper half.
std::size_t EndpointSlot(std::uint8_t endpoint) {
    return (endpoint & 0x0F) + ((endpoint & 0x80) ? 16u : 0u);
}

// The USB 2 name of a SuperSpeed port: the same port path on the bus numbered one lower (an
// xHCI registers its USB 2 root hub first). Bus 1 has no lower bus: the name is kept.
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

} // namespace

bool InCameraDeviceSet(std::uint16_t vendorId, std::uint16_t productId) {
    return vendorId == CameraVendorId() ||
           (vendorId == FX3_BOOT_VENDOR_ID && productId == FX3_BOOT_PRODUCT_ID);
}

SimUsbPlatform::SimUsbPlatform(std::shared_ptr<UsbDeviceModel> device) {
    Attach(std::move(device));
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
        if (!port.empty() && at != port)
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
    m_open = p.device;
    m_openGeneration = p.generation;
    m_vendorId = p.enumeration.vendorId;
    m_productId = p.enumeration.productId;
    m_endpoints = p.enumeration.endpoints;
    return true;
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
    m_open.reset();
    m_stalled = {};
    m_endpoints.clear();
}

UsbDeviceModel* SimUsbPlatform::Current() const {
    if (!m_open || m_open->Generation() != m_openGeneration)
        return nullptr;
    return m_open.get();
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
    auto gone = [&] {
        status = {SIM_OS_NO_DEVICE, USB_STATUS_DEVICE_GONE};
        return false;
    };
    auto result = [&](UsbModelStatus s) {
        if (s == UsbModelStatus::Gone)
            return gone();
        if (s == UsbModelStatus::Stall)
            m_stalled[EndpointSlot(endpoint)] = true;
        status = s == UsbModelStatus::Stall
                     ? UsbPipeStatus{SIM_OS_STALL, SIM_USB_STATUS_STALL}
                     : UsbPipeStatus{SIM_OS_TIMEOUT, SIM_USB_STATUS_CANCELED};
        return false;
    };

    if ((endpoint & 0x80) == 0) {
        UsbDeviceModel* dev = Current();
        if (!dev)
            return gone();
        const UsbModelStatus s = dev->BulkOut(endpoint, {data, maxLength});
        if (s != UsbModelStatus::Ok)
            return result(s);
        length = maxLength;
        return true;
    }

    const std::uint32_t start = GetTickCount32();
    for (;;) {
        UsbDeviceModel* dev = Current();
        if (!dev)
            return gone();
        // A poll may wake long after the deadline (the fast clock runs far ahead of the
        // scheduler): an answer counts when it was ready before the transfer timed out, not
        // when the poll happened to look.
        const auto readyAt = dev->InReadyAt(endpoint);
        const auto readySinceStart = static_cast<std::int32_t>(readyAt.value_or(start) - start);
        if (!readyAt || readySinceStart <= 0 ||
            static_cast<std::uint32_t>(readySinceStart) <= timeoutMs) {
            std::size_t received = 0;
            const UsbModelStatus s = dev->BulkIn(endpoint, {data, maxLength}, received);
            if (s == UsbModelStatus::Ok) {
                length = static_cast<std::uint32_t>(received);
                return true;
            }
            if (s != UsbModelStatus::Pending)
                return result(s);
        }
        // Timed out: the transfer is cancelled on the host; the device never hears of it and
        // a response it makes later waits for the next IN transfer.
        if (TicksSince(start) >= timeoutMs)
            return result(UsbModelStatus::Pending);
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
