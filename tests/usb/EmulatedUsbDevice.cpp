#include "tests/usb/EmulatedUsbDevice.h"

#include "tests/usb/UsbDescriptors.h"
#include "tests/usb/UsbTestbed.h"

#include <umockdev.h>

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <span>

namespace qir::test {
namespace {

constexpr std::uint32_t CAPABILITIES =
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;

// The node's mode once udev gave the user access, and before.
constexpr mode_t NODE_MODE = 0666;
constexpr mode_t NODE_MODE_UNTIL_UDEV = 0444;

// Device addresses are handed out per bus, as the kernel does, and once per process, so that a
// device that comes back is a new node even on the same port. The root hub is address 1.
std::atomic<int> g_nextAddress[2] = {2, 2};

int NextAddress(int bus) {
    int address = g_nextAddress[bus == USB2_BUS ? 0 : 1].fetch_add(1);
    return 2 + (address - 2) % 126;
}

// One submitted URB: the client's urb and its buffer, kept until the URB is reaped.
struct Urb {
    UMockdevIoctlData* urb = nullptr;
    UMockdevIoctlData* buffer = nullptr;
    // The device moved the data but the host never learns of it: the URB waits for the host
    // to give up on it, and the device is not asked about it again.
    bool lost = false;
    std::size_t skip = 0; // OUT bytes the device dropped as a repeated packet

    usbdevfs_urb& Fields() const { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }
    std::span<std::uint8_t> Bytes() const {
        if (buffer == nullptr)
            return {};
        return {buffer->data, static_cast<std::size_t>(buffer->data_len)};
    }
    void Release() {
        if (buffer != nullptr)
            g_object_unref(buffer);
        if (urb != nullptr)
            g_object_unref(urb);
        urb = buffer = nullptr;
    }
};

int UrbStatus(sim::UsbModelStatus status) {
    switch (status) {
    case sim::UsbModelStatus::Ok:
        return 0;
    case sim::UsbModelStatus::Stall:
        return -EPIPE;
    case sim::UsbModelStatus::Gone:
        return -ESHUTDOWN;
    case sim::UsbModelStatus::Timeout:
        // A request the device never completes ends, on the host, when libusb's timeout
        // cancels it; the emulation ends it at once with the same outcome for the host.
        return -ETIMEDOUT;
    case sim::UsbModelStatus::Overflow:
        return -EOVERFLOW; // babble
    case sim::UsbModelStatus::Pending:
    case sim::UsbModelStatus::LostInTimeout:
        break; // the URB stays pending: never a completion status
    }
    return -EPROTO;
}

// Three digits with leading zeros, as in usbfs node names.
std::string ThreeDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%03d", value);
    return text;
}

} // namespace

// What the device keeps of one endpoint, and the host's data toggle for it. Every data packet
// that both sides accept flips both toggles; a side that resets its own alone leaves the two
// out of step (SuperSpeed's sequence numbers go out of step alike).
struct EndpointState {
    bool halted = false; // STALLs every transaction until CLEAR_FEATURE(ENDPOINT_HALT)
    bool deviceToggle = false;
    bool hostToggle = false;
};

// One appearance of the device on the bus: its node, sysfs path and ioctl handler, and the
// state the device keeps while it is there (a new enumeration starts afresh).
struct EmulatedUsbDevice::Attachment {
    EmulatedUsbDevice* owner = nullptr;
    std::uint32_t generation = 0;
    sim::UsbSpeed speed = sim::UsbSpeed::Super;
    std::vector<UsbEndpoint> endpoints; // of interface 0, without the control endpoint
    std::array<EndpointState, 32> state{};
    std::string devnode;  // as the client sees it: /dev/bus/usb/001/NNN
    std::string syspath;  // /sys/devices/...
    std::string nodePath; // the node's file in the testbed
    // Until then nobody may write the node: udev has not given the user access yet.
    std::optional<std::chrono::steady_clock::time_point> accessAt;
    UMockdevIoctlBase* handler = nullptr;
    int fifo = -1;
    bool fifoReady = false;
    bool gone = false;
    bool poke = false;       // let the client reap once, to ask the model about a pending URB
    std::deque<Urb> pending; // bulk URBs the device has not completed, in submission order
    std::deque<Urb> completed;
};

namespace {

using Attachment = EmulatedUsbDevice::Attachment;

void Finish(Attachment& a, Urb urb, int status, int actual) {
    urb.Fields().status = status;
    urb.Fields().actual_length = actual;
    a.completed.push_back(urb);
}

// The FIFO is writable (poll reports POLLOUT) exactly while it is empty.
void UpdateFifo(Attachment& a) {
    const bool ready = !a.completed.empty() || a.poke;
    if (a.fifo < 0 || ready == a.fifoReady)
        return;
    char byte = 0;
    const ssize_t moved = ready ? read(a.fifo, &byte, 1) : write(a.fifo, &byte, 1);
    if (moved == 1)
        a.fifoReady = ready;
}

void FailAllPending(Attachment& a) {
    while (!a.pending.empty()) {
        Finish(a, a.pending.front(), -ESHUTDOWN, 0);
        a.pending.pop_front();
    }
}

// Slot of an endpoint address: number 0..15, IN in the upper half.
std::size_t EndpointSlot(std::uint8_t endpoint) {
    return (endpoint & 0x0F) + ((endpoint & 0x80) ? 16u : 0u);
}

std::uint32_t EndpointBit(std::uint8_t endpoint) {
    return 1u << EndpointSlot(endpoint);
}

// Whether the endpoint is one of interface 0, the only endpoints usbfs lets a request name.
bool HasEndpoint(const Attachment& a, std::uint8_t endpoint) {
    return std::any_of(a.endpoints.begin(), a.endpoints.end(),
                       [&](const UsbEndpoint& ep) { return ep.address == endpoint; });
}

std::size_t MaxPacket(const Attachment& a, std::uint8_t endpoint) {
    for (const UsbEndpoint& ep : a.endpoints)
        if (ep.address == endpoint && ep.type == UsbTransferType::Bulk)
            return sim::BulkMaxPacketSize(a.speed);
    return 64;
}

// Whether a transfer of `bytes` took an odd number of data packets: an OUT sends at least one
// (a zero-length packet), an IN ends with a short packet unless it filled its buffer.
bool OddPackets(std::size_t bytes, std::size_t packet, bool in, std::size_t buffer) {
    std::size_t packets = (bytes + packet - 1) / packet;
    if (bytes == 0 || (in && bytes % packet == 0 && bytes < buffer))
        ++packets;
    return packets % 2 != 0;
}

// Asks the device about a bulk URB: an IN whether it sends, an OUT whether it takes the data.
// Returns true when the URB is completed (and moved to the completed list by the caller).
bool AskDevice(sim::UsbDeviceModel& model, Attachment& a, Urb& urb, int& status, int& actual) {
    const std::uint8_t endpoint = urb.Fields().endpoint;
    const bool in = (endpoint & 0x80) != 0;
    EndpointState& ep = a.state[EndpointSlot(endpoint)];
    if (ep.halted) {
        status = -EPIPE;
        actual = 0;
        return true;
    }
    const std::size_t packet = MaxPacket(a, endpoint);
    std::span<std::uint8_t> bytes = urb.Bytes().subspan(urb.skip);
    std::size_t moved = 0;
    sim::UsbModelStatus s;
    if (ep.deviceToggle != ep.hostToggle && in) {
        // Out of step: the host takes the device's next packet for a repeat of the last one,
        // acknowledges and drops it, and waits for the next. The device has sent it.
        std::vector<std::uint8_t> dropped(std::min(packet, bytes.size()));
        s = model.BulkIn(endpoint, dropped, moved);
        if (s == sim::UsbModelStatus::Ok) {
            ep.deviceToggle = !ep.deviceToggle;
            return false;
        }
        moved = 0;
    } else if (ep.deviceToggle != ep.hostToggle) {
        // Out of step: the device takes the host's first packet for a repeat, acknowledges it
        // and drops it without its firmware seeing it.
        ep.hostToggle = !ep.hostToggle;
        const std::size_t first = std::min(packet, bytes.size());
        if (bytes.size() <= packet) {
            status = 0;
            actual = static_cast<int>(urb.Bytes().size());
            return true;
        }
        urb.skip += first;
        bytes = bytes.subspan(first);
        s = model.BulkOut(endpoint, bytes);
    } else if (in) {
        s = model.BulkIn(endpoint, bytes, moved);
    } else {
        s = model.BulkOut(endpoint, bytes);
    }
    if (s == sim::UsbModelStatus::Pending) // NAK: the host controller retries
        return false;
    if (s == sim::UsbModelStatus::LostInTimeout) {
        urb.lost = true;
        return false;
    }
    if (s == sim::UsbModelStatus::Stall)
        ep.halted = true;
    if (s == sim::UsbModelStatus::Ok) {
        if (!in)
            moved = bytes.size();
        if (OddPackets(moved, packet, in, bytes.size())) {
            ep.deviceToggle = !ep.deviceToggle;
            ep.hostToggle = !ep.hostToggle;
        }
        if (!in)
            moved = urb.Bytes().size();
    }
    status = UrbStatus(s);
    // A babble ends the transfer with the packets that came before it.
    const bool counted = s == sim::UsbModelStatus::Ok || s == sim::UsbModelStatus::Overflow;
    actual = counted ? static_cast<int>(moved) : 0;
    return true;
}

// The standard requests, which the device's USB core answers from the state it keeps; the
// model sees only the clear of an endpoint halt. `setup` is the 8-byte setup packet.
sim::UsbModelStatus StandardRequest(sim::UsbDeviceModel& model, Attachment& a,
                                    const std::uint8_t* setup, std::span<std::uint8_t> data,
                                    std::size_t& transferred, int& clearHalts) {
    constexpr std::uint8_t GET_STATUS = 0, CLEAR_FEATURE = 1, SET_FEATURE = 3;
    constexpr std::uint16_t ENDPOINT_HALT = 0;
    const std::uint8_t recipient = setup[0] & 0x1F;
    const bool in = (setup[0] & 0x80) != 0;
    const std::uint16_t wValue = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const std::uint16_t wIndex = static_cast<std::uint16_t>(setup[4] | (setup[5] << 8));
    const auto endpoint = static_cast<std::uint8_t>(wIndex & 0xFF);
    transferred = 0;
    switch (setup[1]) {
    case GET_STATUS:
        // Device: bus-powered, no remote wakeup. Interface: nothing. Endpoint: its halt.
        if (!in || wValue != 0 || data.size() < 2 || recipient > 2 ||
            (recipient == 1 && wIndex != 0))
            return sim::UsbModelStatus::Stall;
        data[0] = recipient == 2 && a.state[EndpointSlot(endpoint)].halted ? 1 : 0;
        data[1] = 0;
        transferred = 2;
        return sim::UsbModelStatus::Ok;
    case CLEAR_FEATURE:
    case SET_FEATURE:
        if (in || recipient != 2 || wValue != ENDPOINT_HALT || !data.empty())
            return sim::UsbModelStatus::Stall;
        if (setup[1] == SET_FEATURE) {
            a.state[EndpointSlot(endpoint)].halted = true;
            return sim::UsbModelStatus::Ok;
        }
        // Clearing a halt also resets the device's toggle, halted or not; the host's toggle is
        // the host's business.
        a.state[EndpointSlot(endpoint)].halted = false;
        a.state[EndpointSlot(endpoint)].deviceToggle = false;
        ++clearHalts;
        model.ClearHalt(endpoint);
        return sim::UsbModelStatus::Ok;
    default:
        return sim::UsbModelStatus::Stall;
    }
}

// A control request as the kernel passes it on: a request to an endpoint must name one of the
// interface's endpoints (else ENOENT before anything is sent); standard requests are the
// device's USB core's, every other one goes to the model. Returns false when the kernel
// refuses it with `refusal`.
bool ControlRequest(sim::UsbDeviceModel& model, Attachment& a, const std::uint8_t* setup,
                    std::span<std::uint8_t> data, sim::UsbModelStatus& status,
                    std::size_t& transferred, int& clearHalts, int& refusal) {
    const bool standard = (setup[0] & 0x60) == 0;
    const bool toEndpoint = (setup[0] & 0x1F) == 2;
    if (standard && toEndpoint && !HasEndpoint(a, setup[4])) {
        refusal = ENOENT;
        return false;
    }
    if (standard) {
        status = StandardRequest(model, a, setup, data, transferred, clearHalts);
        return true;
    }
    const std::uint16_t wValue = static_cast<std::uint16_t>(setup[2] | (setup[3] << 8));
    const std::uint16_t wIndex = static_cast<std::uint16_t>(setup[4] | (setup[5] << 8));
    status = model.Control(setup[0], setup[1], wValue, wIndex, data, transferred);
    return true;
}

} // namespace

// Runs on umockdev's ioctl thread.
static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data);

struct IoctlHandler {
    static gboolean Handle(Attachment& a, UMockdevIoctlClient* client);
};

static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer data) {
    return IoctlHandler::Handle(*static_cast<Attachment*>(data), client);
}

gboolean IoctlHandler::Handle(Attachment& a, UMockdevIoctlClient* client) {
    EmulatedUsbDevice& dev = *a.owner;
    std::lock_guard lock(dev.m_mutex);
    sim::UsbDeviceModel& model = dev.m_model;
    if (!a.gone && model.Generation() != a.generation) {
        // The model left the bus since this node appeared: the node is dead from now on.
        a.gone = true;
        FailAllPending(a);
    }

    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    const gulong request = umockdev_ioctl_client_get_request(client);
    GError* error = nullptr;
    auto resolve = [&](UMockdevIoctlData* data, std::size_t offset,
                       std::size_t length) -> UMockdevIoctlData* {
        UMockdevIoctlData* child = umockdev_ioctl_data_resolve(data, offset, length, &error);
        if (child == nullptr) {
            std::fprintf(stderr, "emulated usb: cannot resolve ioctl data: %s\n",
                         error != nullptr ? error->message : "?");
            g_clear_error(&error);
        }
        return child;
    };

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* caps = resolve(arg, 0, sizeof(std::uint32_t));
        if (caps == nullptr)
            return FALSE;
        const std::uint32_t value = CAPABILITIES;
        std::memcpy(caps->data, &value, sizeof(value));
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
        UMockdevIoctlData* number = resolve(arg, 0, sizeof(unsigned int));
        if (number == nullptr)
            return FALSE;
        unsigned int interface = 0;
        std::memcpy(&interface, number->data, sizeof(interface));
        if (a.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        if (interface != 0) {
            umockdev_ioctl_client_complete(client, -1, ENOENT);
            return TRUE;
        }
        if (request == USBDEVFS_CLAIMINTERFACE && dev.m_kernelDriver) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return TRUE;
        }
        dev.m_claimed += request == USBDEVFS_CLAIMINTERFACE ? 1 : -1;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_GETDRIVER: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_getdriver));
        if (d == nullptr)
            return FALSE;
        auto& get = *reinterpret_cast<usbdevfs_getdriver*>(d->data);
        if (a.gone || get.interface != 0 || !dev.m_kernelDriver) {
            umockdev_ioctl_client_complete(client, -1, a.gone ? ENODEV : ENODATA);
            return TRUE;
        }
        std::snprintf(get.driver, sizeof get.driver, "%s", "qir-test-driver");
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_IOCTL: {
        // Only the driver (dis)connection requests; what the kernel answers with none bound.
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_ioctl));
        if (d == nullptr)
            return FALSE;
        const auto& io = *reinterpret_cast<const usbdevfs_ioctl*>(d->data);
        int failure = 0;
        if (a.gone)
            failure = ENODEV;
        else if (io.ifno != 0)
            failure = EINVAL;
        else if (io.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT) && !dev.m_kernelDriver)
            failure = ENODATA;
        else if (io.ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT))
            dev.m_kernelDriver = false, ++dev.m_detaches;
        else if (io.ioctl_code == static_cast<int>(USBDEVFS_CONNECT) && dev.m_claimed > 0)
            failure = EBUSY;
        else if (io.ioctl_code == static_cast<int>(USBDEVFS_CONNECT) && dev.m_bindOnPlug)
            dev.m_kernelDriver = true, ++dev.m_attaches; // the kernel probes its drivers again
        else if (io.ioctl_code == static_cast<int>(USBDEVFS_CONNECT))
            failure = 0; // no driver wants the device
        else
            failure = ENOTTY;
        umockdev_ioctl_client_complete(client, failure ? -1 : 0, failure);
        return TRUE;
    }
    case USBDEVFS_DISCONNECT_CLAIM: {
        UMockdevIoctlData* d = resolve(arg, 0, sizeof(usbdevfs_disconnect_claim));
        if (d == nullptr)
            return FALSE;
        const auto& dc = *reinterpret_cast<const usbdevfs_disconnect_claim*>(d->data);
        if (a.gone || dc.interface != 0) {
            umockdev_ioctl_client_complete(client, -1, a.gone ? ENODEV : ENOENT);
            return TRUE;
        }
        const bool named = std::strncmp(dc.driver, "qir-test-driver", sizeof dc.driver) == 0;
        const bool detach =
            dev.m_kernelDriver && ((dc.flags & USBDEVFS_DISCONNECT_CLAIM_IF_DRIVER)       ? named
                                   : (dc.flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) ? !named
                                                                                          : true);
        if (detach)
            dev.m_kernelDriver = false, ++dev.m_detaches;
        if (dev.m_kernelDriver) {
            umockdev_ioctl_client_complete(client, -1, EBUSY);
            return TRUE;
        }
        ++dev.m_claimed;
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP: {
        // Clear halt sends CLEAR_FEATURE(ENDPOINT_HALT) to the device and then resets the
        // host's toggle; reset endpoint resets the host's toggle alone and tells the device
        // nothing.
        UMockdevIoctlData* number = resolve(arg, 0, sizeof(unsigned int));
        if (number == nullptr)
            return FALSE;
        unsigned int value = 0;
        std::memcpy(&value, number->data, sizeof(value));
        const auto endpoint = static_cast<std::uint8_t>(value);
        int failure = a.gone ? ENODEV : (value > 0xFF || !HasEndpoint(a, endpoint)) ? ENOENT : 0;
        if (failure == 0 && request == USBDEVFS_CLEAR_HALT) {
            const std::uint8_t setup[8] = {0x02, 1, 0, 0, endpoint, 0, 0, 0};
            std::size_t transferred = 0;
            if (StandardRequest(model, a, setup, {}, transferred, dev.m_clearHalts) !=
                sim::UsbModelStatus::Ok)
                failure = EPIPE;
        }
        if (failure == 0)
            a.state[EndpointSlot(endpoint)].hostToggle = false;
        umockdev_ioctl_client_complete(client, failure ? -1 : 0, failure);
        return TRUE;
    }

    case USBDEVFS_CONTROL: {
        // A synchronous control transfer: the same request as a control URB, answered at once.
        UMockdevIoctlData* c = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
        if (c == nullptr)
            return FALSE;
        const auto& ctrl = *reinterpret_cast<const usbdevfs_ctrltransfer*>(c->data);
        if (a.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        UMockdevIoctlData* buffer = nullptr;
        if (ctrl.wLength > 0) {
            buffer = resolve(c, offsetof(usbdevfs_ctrltransfer, data), ctrl.wLength);
            if (buffer == nullptr)
                return FALSE;
        }
        const std::uint8_t setup[8] = {ctrl.bRequestType,
                                       ctrl.bRequest,
                                       static_cast<std::uint8_t>(ctrl.wValue & 0xFF),
                                       static_cast<std::uint8_t>(ctrl.wValue >> 8),
                                       static_cast<std::uint8_t>(ctrl.wIndex & 0xFF),
                                       static_cast<std::uint8_t>(ctrl.wIndex >> 8),
                                       static_cast<std::uint8_t>(ctrl.wLength & 0xFF),
                                       static_cast<std::uint8_t>(ctrl.wLength >> 8)};
        std::span<std::uint8_t> data;
        if (buffer != nullptr)
            data = {buffer->data, static_cast<std::size_t>(buffer->data_len)};
        sim::UsbModelStatus status{};
        std::size_t transferred = 0;
        int refusal = 0;
        if (!ControlRequest(model, a, setup, data, status, transferred, dev.m_clearHalts,
                            refusal)) {
            umockdev_ioctl_client_complete(client, -1, refusal);
            return TRUE;
        }
        const int result = UrbStatus(status);
        umockdev_ioctl_client_complete(client, result < 0 ? -1 : static_cast<glong>(transferred),
                                       result < 0 ? -result : 0);
        return TRUE;
    }

    case USBDEVFS_SUBMITURB: {
        if (a.gone) {
            umockdev_ioctl_client_complete(client, -1, ENODEV);
            return TRUE;
        }
        Urb urb;
        urb.urb = resolve(arg, 0, sizeof(usbdevfs_urb));
        if (urb.urb == nullptr)
            return FALSE;
        g_object_ref(urb.urb);
        const usbdevfs_urb& fields = urb.Fields();
        if (fields.buffer_length > 0) {
            urb.buffer = resolve(urb.urb, offsetof(usbdevfs_urb, buffer),
                                 static_cast<std::size_t>(fields.buffer_length));
            if (urb.buffer == nullptr) {
                urb.Release();
                return FALSE;
            }
            g_object_ref(urb.buffer);
        }
        const std::uint8_t endpoint = fields.endpoint;
        const std::span<std::uint8_t> bytes = urb.Bytes();
        if (fields.type == USBDEVFS_URB_TYPE_BULK && (endpoint & 0x80) != 0) {
            dev.m_lastInUrbLength = fields.buffer_length;
            a.pending.push_back(urb);
            a.poke = true;
        } else if (fields.type == USBDEVFS_URB_TYPE_BULK) {
            // An OUT goes out at once unless an earlier one on its endpoint still waits.
            bool queued = false;
            for (const Urb& p : a.pending)
                queued = queued || p.Fields().endpoint == endpoint;
            int status = 0;
            int actual = 0;
            if (!queued && AskDevice(model, a, urb, status, actual)) {
                Finish(a, urb, status, actual);
            } else {
                a.pending.push_back(urb);
                a.poke = true;
            }
        } else if (fields.type == USBDEVFS_URB_TYPE_CONTROL && bytes.size() >= 8) {
            const std::size_t wLength = std::min<std::size_t>(
                static_cast<std::size_t>(bytes[6] | (bytes[7] << 8)), bytes.size() - 8);
            sim::UsbModelStatus status{};
            std::size_t transferred = 0;
            int refusal = 0;
            if (!ControlRequest(model, a, bytes.data(), bytes.subspan(8, wLength), status,
                                transferred, dev.m_clearHalts, refusal)) {
                urb.Release();
                umockdev_ioctl_client_complete(client, -1, refusal);
                return TRUE;
            }
            Finish(a, urb, UrbStatus(status),
                   status == sim::UsbModelStatus::Ok ? static_cast<int>(transferred) : 0);
        } else {
            urb.Release();
            umockdev_ioctl_client_complete(client, -1, EINVAL);
            return TRUE;
        }
        UpdateFifo(a);
        umockdev_ioctl_client_complete(client, 0, 0);
        return TRUE;
    }

    case USBDEVFS_REAPURBNDELAY: {
        // Ask the device about the oldest waiting URB of each endpoint; a lost one holds up
        // its endpoint's queue until the host discards it.
        if (!a.gone) {
            std::uint32_t asked = 0; // endpoints asked, one bit per slot
            for (auto it = a.pending.begin(); it != a.pending.end();) {
                const std::uint32_t bit = EndpointBit(it->Fields().endpoint);
                int status = 0;
                int actual = 0;
                const bool first = (asked & bit) == 0;
                asked |= bit;
                if (!first || it->lost || !AskDevice(model, a, *it, status, actual)) {
                    ++it;
                    continue;
                }
                Finish(a, *it, status, actual);
                it = a.pending.erase(it);
            }
        }
        a.poke = false;
        if (a.completed.empty()) {
            UpdateFifo(a);
            umockdev_ioctl_client_complete(client, -1, a.gone ? ENODEV : EAGAIN);
            return TRUE;
        }
        Urb urb = a.completed.front();
        a.completed.pop_front();
        UpdateFifo(a);
        UMockdevIoctlData* slot = resolve(arg, 0, sizeof(void*));
        if (slot == nullptr || !umockdev_ioctl_data_set_ptr(slot, 0, urb.urb)) {
            urb.Release();
            return FALSE;
        }
        umockdev_ioctl_client_complete(client, 0, 0);
        urb.Release();
        return TRUE;
    }

    case USBDEVFS_DISCARDURB: {
        // The argument is the address of the URB itself.
        gulong address = 0;
        std::memcpy(&address, arg->data, sizeof(address));
        for (auto it = a.pending.begin(); it != a.pending.end(); ++it) {
            if (it->urb->client_addr != address)
                continue;
            // The kernel gives the URB back to the host; the device never hears of it, and an
            // answer it makes later waits for the next IN URB.
            ++dev.m_discards;
            Finish(a, *it, -ENOENT, 0);
            a.pending.erase(it);
            UpdateFifo(a);
            umockdev_ioctl_client_complete(client, 0, 0);
            return TRUE;
        }
        // Not pending (any more): it is waiting to be reaped, as the kernel says with EINVAL.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return TRUE;
    }

    default:
        std::fprintf(stderr, "emulated usb: unexpected ioctl 0x%lx\n", request);
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return TRUE;
    }
}

EmulatedUsbDevice::EmulatedUsbDevice(UsbTestbed& testbed, sim::UsbDeviceModel& model, int port)
    : m_testbed(testbed), m_model(model), m_port(port) {
    m_testbed.AddRootPort(port);
    Sync();
    m_watcher = std::thread([this] { Watch(); });
}

EmulatedUsbDevice::~EmulatedUsbDevice() {
    m_stop = true;
    m_watcher.join();
    Unplug();
    for (auto& a : m_attachments) {
        GError* error = nullptr;
        umockdev_testbed_detach_ioctl(m_testbed.Get(), a->devnode.c_str(), &error);
        g_clear_error(&error);
        std::lock_guard lock(m_mutex);
        for (Urb& urb : a->pending)
            urb.Release();
        for (Urb& urb : a->completed)
            urb.Release();
        if (a->fifo >= 0)
            close(a->fifo);
        g_object_unref(a->handler);
    }
}

void EmulatedUsbDevice::Watch() {
    while (!m_stop) {
        Sync();
        {
            std::lock_guard lock(m_mutex);
            if (m_current != nullptr && m_current->accessAt &&
                std::chrono::steady_clock::now() >= *m_current->accessAt) {
                chmod(m_current->nodePath.c_str(), NODE_MODE);
                m_current->accessAt.reset();
            }
            if (m_current != nullptr &&
                std::any_of(m_current->pending.begin(), m_current->pending.end(),
                            [](const Urb& urb) { return !urb.lost; })) {
                m_current->poke = true;
                UpdateFifo(*m_current);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void EmulatedUsbDevice::Sync() {
    std::lock_guard plugLock(m_plugMutex);
    const std::uint32_t generation = m_model.Generation();
    {
        std::lock_guard lock(m_mutex);
        if (m_synced && generation == m_seenGeneration)
            return;
    }
    Unplug();
    // Read after the generation: if the model moves on meanwhile, the next round sees it.
    const std::optional<sim::UsbEnumeration> enumeration = m_model.Enumeration();
    if (enumeration)
        Plug(*enumeration, generation);
    std::lock_guard lock(m_mutex);
    m_seenGeneration = generation;
    m_synced = true;
    m_settled.notify_all();
}

void EmulatedUsbDevice::Plug(const sim::UsbEnumeration& enumeration, std::uint32_t generation) {
    // A device is on the bus of the speed it enumerated at, on its port of that bus.
    const int bus = BusOf(enumeration.speed);
    const int address = NextAddress(bus);
    auto a = std::make_unique<Attachment>();
    a->owner = this;
    a->generation = generation;
    a->speed = enumeration.speed;
    if (enumeration.endpoints.size() > 1)
        a->endpoints.assign(enumeration.endpoints.begin() + 1, enumeration.endpoints.end());
    const std::string busDir = ThreeDigits(bus);
    const std::string node = "bus/usb/" + busDir + "/" + ThreeDigits(address);
    a->devnode = "/dev/" + node;
    const std::string b = std::to_string(bus);
    const std::string devpath =
        UsbTestbed::RootHubPath(bus) + "/" + b + "-" + std::to_string(m_port);
    a->syspath = "/sys" + devpath;

    a->handler = umockdev_ioctl_base_new();
    g_signal_connect(a->handler, "handle-ioctl", G_CALLBACK(OnIoctl), a.get());
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(m_testbed.Get(), a->devnode.c_str(), a->handler, &error)) {
        std::fprintf(stderr, "emulated usb: attach failed: %s\n", error->message);
        g_clear_error(&error);
    }

    char ids[64];
    std::snprintf(ids, sizeof(ids), "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n",
                  enumeration.vendorId, enumeration.productId);
    const std::string description =
        "P: " + devpath + "\n" + "N: " + node + "\n" + "E: SUBSYSTEM=usb\n" +
        "E: DEVTYPE=usb_device\n" + "E: DEVNAME=" + a->devnode + "\n" + "E: BUSNUM=" + busDir +
        "\n" + "E: DEVNUM=" + ThreeDigits(address) + "\n" + "A: busnum=" + b + "\\n\n" +
        "A: devnum=" + std::to_string(address) + "\\n\n" + ids + "A: bConfigurationValue=1\\n\n" +
        "A: bNumConfigurations=1\\n\n" +
        "A: speed=" + (enumeration.speed == sim::UsbSpeed::Super ? "5000" : "480") + "\\n\n" +
        "L: port=../" + b + "-0:1.0/usb" + b + "-port" + std::to_string(m_port) + "\n" +
        "H: descriptors=" + HexBytes(DeviceDescriptors(enumeration)) + "\n";
    if (!umockdev_testbed_add_from_string(m_testbed.Get(), description.c_str(), &error)) {
        std::fprintf(stderr, "emulated usb: add failed: %s\n", error->message);
        g_clear_error(&error);
    }

    // Replace the plain node by a FIFO of one page whose fill level tells poll() the truth.
    const std::string path = m_testbed.RootDir() + a->devnode;
    a->nodePath = path;
    unlink(path.c_str());
    if (mkfifo(path.c_str(), NODE_MODE) == 0) {
        a->fifo = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (a->fifo >= 0) {
            fcntl(a->fifo, F_SETPIPE_SZ, 4096);
            char byte = 0;
            if (write(a->fifo, &byte, 1) != 1) {
                close(a->fifo);
                a->fifo = -1;
            }
        }
    }

    std::lock_guard lock(m_mutex);
    // The kernel makes a new node root's; udev's rule gives the user at the seat access a
    // moment later. Here nobody may write it meanwhile: the test process owns the file.
    if (m_accessDelay.count() > 0 && chmod(path.c_str(), NODE_MODE_UNTIL_UDEV) == 0)
        a->accessAt = std::chrono::steady_clock::now() + m_accessDelay;
    ++m_plugs;
    m_kernelDriver = m_bindOnPlug; // a new device gets its driver bound again
    m_claimed = 0;
    m_current = a.get();
    m_attachments.push_back(std::move(a));
}

void EmulatedUsbDevice::Unplug() {
    std::string syspath;
    {
        std::lock_guard lock(m_mutex);
        if (m_current == nullptr)
            return;
        Attachment& a = *m_current;
        a.gone = true;
        FailAllPending(a);
        UpdateFifo(a);
        syspath = a.syspath;
        m_current = nullptr;
    }
    // The remove event first, while the device still exists; the handler stays attached so
    // that the client's open node keeps answering (ENODEV) until the test ends.
    umockdev_testbed_uevent(m_testbed.Get(), syspath.c_str(), "remove");
    umockdev_testbed_remove_device(m_testbed.Get(), syspath.c_str());
}

bool EmulatedUsbDevice::WaitSettled(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::uint32_t generation = m_model.Generation();
        {
            std::unique_lock lock(m_mutex);
            if (m_synced && m_seenGeneration == generation)
                return true;
            m_settled.wait_for(lock, std::chrono::milliseconds(5));
        }
    }
    return false;
}

std::string EmulatedUsbDevice::DevNode() const {
    std::lock_guard lock(m_mutex);
    return m_current != nullptr ? m_current->devnode : std::string();
}

std::string EmulatedUsbDevice::SysPath() const {
    std::lock_guard lock(m_mutex);
    return m_current != nullptr ? m_current->syspath : std::string();
}

void EmulatedUsbDevice::SetNodeAccessDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    m_accessDelay = delay;
}

int EmulatedUsbDevice::InterfacesClaimed() const {
    std::lock_guard lock(m_mutex);
    return m_claimed;
}

int EmulatedUsbDevice::ClearHaltCount() const {
    std::lock_guard lock(m_mutex);
    return m_clearHalts;
}

int EmulatedUsbDevice::LastInUrbLength() const {
    std::lock_guard lock(m_mutex);
    return m_lastInUrbLength;
}

void EmulatedUsbDevice::BindKernelDriver(bool bound) {
    std::lock_guard lock(m_mutex);
    m_bindOnPlug = bound;
    m_kernelDriver = bound;
}

bool EmulatedUsbDevice::KernelDriverBound() const {
    std::lock_guard lock(m_mutex);
    return m_kernelDriver;
}

int EmulatedUsbDevice::KernelDriverDetaches() const {
    std::lock_guard lock(m_mutex);
    return m_detaches;
}

int EmulatedUsbDevice::KernelDriverAttaches() const {
    std::lock_guard lock(m_mutex);
    return m_attaches;
}

int EmulatedUsbDevice::DiscardCount() const {
    std::lock_guard lock(m_mutex);
    return m_discards;
}

int EmulatedUsbDevice::PlugCount() const {
    std::lock_guard lock(m_mutex);
    return m_plugs;
}

} // namespace qir::test
