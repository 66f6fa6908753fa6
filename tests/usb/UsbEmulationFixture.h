#pragma once
// Test fixture for the emulated USB bus: a umockdev testbed and the device models plugged into
// it, each on its own port. Members are torn down in reverse order, so a LibusbPlatform made in
// a test body goes before the devices and the testbed.

#include "sim/SimCamera.h"
#include "tests/usb/EmulatedUsbDevice.h"
#include "tests/usb/UsbTestbed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qir::test {

class UsbEmulationFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_testbed.InMockEnvironment()) << "run this program under umockdev-wrapper";
    }

    // Plugs a model (kept by the fixture) and waits until the bus shows it.
    template <class Model> Model& Plug(std::unique_ptr<Model> model) {
        Model& ref = *model;
        m_models.push_back(std::move(model));
        m_devices.push_back(std::make_unique<EmulatedUsbDevice>(
            m_testbed, ref, static_cast<int>(m_devices.size()) + 1));
        EXPECT_TRUE(m_devices.back()->WaitSettled());
        return ref;
    }

    sim::SimCamera& PlugCamera(sim::SimCameraConfig config = sim::DefaultSimCameraConfig()) {
        return Plug(std::make_unique<sim::SimCamera>(std::move(config)));
    }

    EmulatedUsbDevice& Device(std::size_t index = 0) { return *m_devices.at(index); }

    UsbTestbed m_testbed;
    std::vector<std::unique_ptr<sim::UsbDeviceModel>> m_models;
    std::vector<std::unique_ptr<EmulatedUsbDevice>> m_devices;
};

} // namespace qir::test
