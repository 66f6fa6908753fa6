#include "camera/LibusbPlatform.h"

#include "core/ProgLog.h"
#include "core/Settings.h"
#include "core/TickClock.h"

#include <libusb.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <tuple>

namespace qir {
namespace {

static_assert(LIBUSB_OS_TIMEOUT == static_cast<std::uint32_t>(LIBUSB_ERROR_TIMEOUT));
static_assert(LIBUSB_OS_OVERFLOW == static_cast<std::uint32_t>(LIBUSB_ERROR_OVERFLOW));
static_assert(LIBUSB_OS_STALL == static_cast<std::uint32_t>(LIBUSB_ERROR_PIPE));

constexpr std::uint16_t FX3_BOOT_VID = 0x04B4;
constexpr std::uint16_t FX3_BOOT_PID = 0x00F3;
constexpr int CAMERA_INTERFACE = 0;
// udev gives the user at the seat access to a new node a moment after the kernel made it, as
// right after the camera re-enumerated: an open refused for want of permission is tried again
// for this long (tick clock) before the permission problem is reported.
constexpr std::uint32_t ACCESS_WAIT_MS = 2000;
constexpr std::uint32_t ACCESS_POLL_MS = 50;

// What the transport sees of a libusb result. This is the one place where libusb error codes
// are interpreted: the switch names every code, so a code added to the enum draws a warning.
struct MappedResult {
    bool ok = false;
    bool stalled = false; // the endpoint is halted until its halt is cleared
    UsbPipeStatus status;
};

MappedResult MapLibusbResult(int result) {
    MappedResult mapped;
    // Positive values are transfer counts of calls that succeeded.
    if (result > 0) {
        mapped.ok = true;
        return mapped;
    }
    // The operating-system status is libusb's own (negative) code seen as unsigned.
    mapped.status.osStatus = static_cast<std::uint32_t>(result);
    if (result < LIBUSB_ERROR_OTHER)
        return mapped; // not a libusb code: a plain failure
    switch (static_cast<libusb_error>(result)) {
    case LIBUSB_SUCCESS:
        mapped.ok = true;
        mapped.status = {};
        return mapped;
    case LIBUSB_ERROR_NO_DEVICE:
        mapped.status.usbStatus = USB_STATUS_DEVICE_GONE;
        return mapped;
    case LIBUSB_ERROR_PIPE:
        mapped.stalled = true;
        return mapped;
    case LIBUSB_ERROR_IO:
    case LIBUSB_ERROR_INVALID_PARAM:
    case LIBUSB_ERROR_ACCESS:
    case LIBUSB_ERROR_NOT_FOUND:
    case LIBUSB_ERROR_BUSY:
    case LIBUSB_ERROR_TIMEOUT:
    case LIBUSB_ERROR_OVERFLOW:
    case LIBUSB_ERROR_INTERRUPTED:
    case LIBUSB_ERROR_NO_MEM:
    case LIBUSB_ERROR_NOT_SUPPORTED:
    case LIBUSB_ERROR_OTHER:
        return mapped;
    }
    return mapped; // a code between the named ones: a plain failure
}

bool InDeviceSet(const libusb_device_descriptor& desc, std::uint16_t cameraVid) {
    return desc.idVendor == cameraVid ||
           (desc.idVendor == FX3_BOOT_VID && desc.idProduct == FX3_BOOT_PID);
}

struct DeviceListDeleter {
    void operator()(libusb_device** list) const { libusb_free_device_list(list, 1); }
};
using DeviceList = std::unique_ptr<libusb_device*, DeviceListDeleter>;

// The port a device is plugged into, as sysfs names it: bus, then the port of every hub.
std::string PortOf(libusb_device* dev) {
    std::uint8_t ports[8] = {};
    const int n = libusb_get_port_numbers(dev, ports, static_cast<int>(sizeof ports));
    std::string text = std::to_string(libusb_get_bus_number(dev));
    for (int i = 0; i < n; ++i) {
        text.push_back(i == 0 ? '-' : '.');
        text.append(std::to_string(ports[i]));
    }
    return text;
}

// The present devices of the set (on `port` only, when one is given), in a stable order (bus,
// port path, address). The devices stay valid while `list` lives.
std::vector<libusb_device*> DeviceSet(libusb_context* context, DeviceList& list,
                                      const std::string& port) {
    std::vector<libusb_device*> set;
    if (context == nullptr)
        return set;
    libusb_device** raw = nullptr;
    const ssize_t count = libusb_get_device_list(context, &raw);
    if (count < 0)
        return set;
    list.reset(raw);
    const std::uint16_t cameraVid = CameraVendorId();
    // A camera keeps its physical port when its FX3 restarts at high speed into the ROM boot
    // loader, but shows up on the port's companion on the other root hub.
    const std::string peer = port.empty() ? std::string() : UsbPeerPort(port);
    for (ssize_t i = 0; i < count; ++i) {
        libusb_device_descriptor desc{};
        if (libusb_get_device_descriptor(raw[i], &desc) != LIBUSB_SUCCESS ||
            !InDeviceSet(desc, cameraVid))
            continue;
        const std::string at = port.empty() ? std::string() : PortOf(raw[i]);
        if (port.empty() || at == port || (!peer.empty() && at == peer))
            set.push_back(raw[i]);
    }
    auto key = [](libusb_device* dev) {
        std::vector<std::uint8_t> ports(8);
        const int n = libusb_get_port_numbers(dev, ports.data(), static_cast<int>(ports.size()));
        ports.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return std::make_tuple(libusb_get_bus_number(dev), ports, libusb_get_device_address(dev));
    };
    std::stable_sort(set.begin(), set.end(),
                     [&](libusb_device* a, libusb_device* b) { return key(a) < key(b); });
    return set;
}

std::vector<UsbEndpoint> InterfaceEndpoints(const libusb_interface_descriptor& alt) {
    std::vector<UsbEndpoint> endpoints{{0x00, UsbTransferType::Control}};
    for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[i];
        endpoints.push_back(
            {ep.bEndpointAddress,
             static_cast<UsbTransferType>(ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK)});
    }
    return endpoints;
}

// Slot of an endpoint address in the stall table: number 0..15, IN in the upper half.
std::size_t EndpointSlot(std::uint8_t endpoint) {
    return (endpoint & 0x0F) + ((endpoint & LIBUSB_ENDPOINT_IN) ? 16u : 0u);
}

// What a technician can do about a failed open or claim.
const char* FailureHint(int error) {
    switch (error) {
    case LIBUSB_ERROR_ACCESS:
        return ": no permission to open the camera; install the udev rule 70-qir-camera.rules "
               "and check that its vendor id matches the QIR_CAMERA_VID setting, then re-plug "
               "the camera";
    case LIBUSB_ERROR_BUSY:
        return ": the camera is busy; another program holds it, close that program first";
    case LIBUSB_ERROR_NO_DEVICE:
        return ": the camera left the bus";
    default:
        return "";
    }
}

// Opens the first device of the set (on `port` only, when one is given), waiting for udev while
// the node refuses the user; device stays null when the set is empty. libusb's result of the
// last open.
int OpenFirstDevice(libusb_context* context, const std::string& port, CProgLog& log,
                    DeviceList& list, libusb_device*& device, libusb_device_handle*& handle) {
    const std::uint32_t start = GetTickCount32();
    bool waitLogged = false;
    for (;;) {
        device = nullptr;
        list.reset();
        const std::vector<libusb_device*> set = DeviceSet(context, list, port);
        if (set.empty())
            return LIBUSB_ERROR_NO_DEVICE;
        device = set.front();
        const int r = libusb_open(device, &handle);
        if (r != LIBUSB_ERROR_ACCESS || TicksSince(start) >= ACCESS_WAIT_MS)
            return r;
        if (!waitLogged)
            log.Write(LOG_INFO,
                      "LibusbPlatform open: no access to the device node yet, waiting up to "
                      "%u ms for udev to grant it",
                      ACCESS_WAIT_MS);
        waitLogged = true;
        SleepTicks(ACCESS_POLL_MS);
    }
}

// Whether the endpoint reports itself halted (GET_STATUS); false when it cannot tell.
bool EndpointHalted(libusb_device_handle* handle, std::uint8_t endpoint) {
    unsigned char status[2] = {};
    const int r = libusb_control_transfer(
        handle,
        static_cast<std::uint8_t>(unsigned{LIBUSB_ENDPOINT_IN} |
                                  unsigned{LIBUSB_REQUEST_TYPE_STANDARD} |
                                  unsigned{LIBUSB_RECIPIENT_ENDPOINT}),
        LIBUSB_REQUEST_GET_STATUS, 0, endpoint, status, sizeof status, 1000);
    return r == 2 && (status[0] & 1) != 0;
}

} // namespace

LibusbPlatform::LibusbPlatform(std::string port) : m_port(std::move(port)) {
    m_initError = libusb_init(&m_context);
    if (m_initError != LIBUSB_SUCCESS)
        m_context = nullptr;
}

void LibusbPlatform::LogFailure(const char* what, int error) const {
    m_pLog->Write(LOG_ERROR, "LibusbPlatform %s failed with %s%s", what, libusb_error_name(error),
                  FailureHint(error));
}

LibusbPlatform::~LibusbPlatform() {
    Close();
    if (m_context != nullptr)
        libusb_exit(m_context);
}

int LibusbPlatform::CountDevices() {
    DeviceList list;
    return static_cast<int>(DeviceSet(m_context, list, m_port).size());
}

std::vector<UsbDeviceInfo> LibusbPlatform::ListDevices() {
    DeviceList list;
    std::vector<UsbDeviceInfo> devices;
    for (libusb_device* dev : DeviceSet(m_context, list, m_port)) {
        libusb_device_descriptor desc{};
        libusb_get_device_descriptor(dev, &desc);
        devices.push_back({PortOf(dev), desc.idVendor, desc.idProduct});
    }
    return devices;
}

UsbAddress LibusbPlatform::Address() const {
    if (m_handle == nullptr)
        return {};
    libusb_device* device = libusb_get_device(m_handle);
    return {libusb_get_bus_number(device), libusb_get_device_address(device)};
}

bool LibusbPlatform::Open() {
    Close();
    if (m_context == nullptr) {
        LogFailure("init", m_initError);
        return false;
    }
    DeviceList list;
    libusb_device* device = nullptr;
    libusb_device_handle* handle = nullptr;
    if (const int r = OpenFirstDevice(m_context, m_port, *m_pLog, list, device, handle);
        r != LIBUSB_SUCCESS) {
        // An empty set is no failure of the open: nobody is there to open.
        if (device != nullptr)
            LogFailure("open", r);
        return false;
    }
    // A kernel driver bound to the interface (on some desktops one is) is detached for the
    // claim and attached again when the interface is released. Not every platform can.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    if (const int r = libusb_claim_interface(handle, CAMERA_INTERFACE); r != LIBUSB_SUCCESS) {
        LogFailure("claim of interface 0", r);
        libusb_close(handle);
        return false;
    }
    libusb_device_descriptor desc{};
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_device_descriptor(device, &desc) != LIBUSB_SUCCESS ||
        libusb_get_active_config_descriptor(device, &config) != LIBUSB_SUCCESS ||
        config->bNumInterfaces < 1 || config->interface[0].num_altsetting < 1) {
        if (config != nullptr)
            libusb_free_config_descriptor(config);
        libusb_release_interface(handle, CAMERA_INTERFACE);
        libusb_close(handle);
        return false;
    }
    m_endpoints = InterfaceEndpoints(config->interface[0].altsetting[0]);
    m_maxPacket = {};
    const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
    for (int i = 0; i < alt.bNumEndpoints; ++i)
        m_maxPacket[EndpointSlot(alt.endpoint[i].bEndpointAddress)] =
            alt.endpoint[i].wMaxPacketSize;
    libusb_free_config_descriptor(config);
    // An endpoint left halted by an earlier open would refuse every transfer: clear it.
    for (const UsbEndpoint& ep : m_endpoints)
        if (ep.type == UsbTransferType::Bulk && EndpointHalted(handle, ep.address))
            libusb_clear_halt(handle, ep.address);

    m_handle = handle;
    m_vendorId = desc.idVendor;
    m_productId = desc.idProduct;
    m_stalled = {};
    return true;
}

std::vector<UsbEndpoint> LibusbPlatform::Endpoints() const {
    return IsOpen() ? m_endpoints : std::vector<UsbEndpoint>{};
}

void LibusbPlatform::Close() {
    if (m_handle == nullptr)
        return;
    // Fails harmlessly when the device is already gone.
    libusb_release_interface(m_handle, CAMERA_INTERFACE);
    libusb_close(m_handle);
    m_handle = nullptr;
    m_endpoints.clear();
    m_stalled = {};
    m_maxPacket = {};
}

bool LibusbPlatform::BulkTransfer(std::uint8_t endpoint, std::uint8_t* data, std::uint32_t& length,
                                  std::uint32_t timeoutMs, UsbPipeStatus& status) {
    if (m_handle == nullptr) {
        length = 0;
        status = MapLibusbResult(LIBUSB_ERROR_NO_DEVICE).status;
        return false;
    }
    // libusb takes 0 as "wait forever"; the transport always means a bounded wait.
    const unsigned int timeout = timeoutMs == 0 ? 1u : timeoutMs;
    int transferred = 0;
    std::uint8_t* buffer = data;
    std::uint32_t request = std::min<std::uint32_t>(length, INT_MAX / 2);
    const std::uint32_t packet = m_maxPacket[EndpointSlot(endpoint)];
    if ((endpoint & LIBUSB_ENDPOINT_IN) != 0 && packet != 0 && request % packet != 0) {
        // A device may send up to a whole packet; a shorter buffer would overflow.
        request = (request / packet + 1) * packet;
        m_inBuffer.resize(request);
        buffer = m_inBuffer.data();
    }
    const int result = libusb_bulk_transfer(m_handle, endpoint, buffer, static_cast<int>(request),
                                            &transferred, timeout);
    const MappedResult mapped = MapLibusbResult(result);
    const auto moved =
        std::min<std::uint32_t>(static_cast<std::uint32_t>(std::max(transferred, 0)), length);
    if (buffer != data)
        std::copy_n(buffer, moved, data);
    length = moved;
    status = mapped.status;
    m_stalled[EndpointSlot(endpoint)] = mapped.stalled;
    return mapped.ok;
}

// A synchronous transfer that timed out has already been cancelled and reaped by libusb when
// BulkTransfer returned (the cancel reaches the device as a discarded request), so nothing is
// pending on the pipe and the abort itself has nothing to cancel. The one lasting pipe state a
// failed transfer can leave is a halted endpoint: that is cleared here, so that the next
// exchange is not refused by a stale stall. Otherwise no request is sent at all.
void LibusbPlatform::AbortPipe(std::uint8_t endpoint) {
    const std::size_t slot = EndpointSlot(endpoint);
    if (m_handle == nullptr || !m_stalled[slot])
        return;
    m_stalled[slot] = false;
    libusb_clear_halt(m_handle, endpoint);
}

bool LibusbPlatform::ControlTransfer(UsbDirection direction, std::uint8_t bRequest,
                                     std::uint16_t wValue, std::uint16_t wIndex, std::uint8_t* data,
                                     std::uint16_t length, std::uint32_t& transferred) {
    transferred = 0;
    if (m_handle == nullptr)
        return false;
    // Vendor request to the device: 0xC0 device-to-host, 0x40 host-to-device.
    const unsigned directionBit =
        direction == UsbDirection::DeviceToHost ? unsigned{LIBUSB_ENDPOINT_IN} : 0u;
    const auto requestType = static_cast<std::uint8_t>(
        directionBit | unsigned{LIBUSB_REQUEST_TYPE_VENDOR} | unsigned{LIBUSB_RECIPIENT_DEVICE});
    const int result = libusb_control_transfer(m_handle, requestType, bRequest, wValue, wIndex,
                                               data, length, USB_CONTROL_TIMEOUT_MS);
    if (!MapLibusbResult(result).ok)
        return false;
    transferred = static_cast<std::uint32_t>(result);
    return true;
}

} // namespace qir
