// The dialog tells what is attached and what will change: a packet opened from the desktop stays
// loaded, the camera panel shows each device's versions and what Program Camera does, and the
// new versions after the update; a failed load says its cause and what to do.

#include "ui/CameraPanel.h"
#include "ui/WindowSettings.h"
#include "core/StringTable.h"
#include "tests/ui/DialogFixture.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QLineEdit>
#include <QTableWidget>
#include <QToolButton>

namespace qir::test {
namespace {

using CameraPanelTest = DialogFixture;

// The camera chooser when it is open.
QDialog* ChooserWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->objectName() == QLatin1String("CameraChooser"))
            return qobject_cast<QDialog*>(w);
    return nullptr;
}

// The table's rows as "device | installed | packet | action".
std::vector<std::string> Rows(const CameraPanel& panel) {
    std::vector<std::string> rows;
    const QTableWidget* t = panel.Table();
    for (int r = 0; r < t->rowCount(); ++r) {
        std::string row;
        for (int c = 0; c < t->columnCount(); ++c)
            row += (c ? " | " : "") + t->item(r, c)->text().toStdString();
        rows.push_back(row);
    }
    return rows;
}

TEST_F(CameraPanelTest, AnOpenedPacketStaysLoadedAndThePanelShowsWhatChanges) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({packet});
    Driver driver;
    int closedHeight = 0;
    driver.When(
        "loaded from the desktop", [&] { return Enabled(Button::ProgramCamera); },
        [&] {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.PathField()->text().toStdString(), packet);
            EXPECT_FALSE(dlg.PanelOpen());
            closedHeight = dlg.height();
            dlg.PanelToggle()->click();
            EXPECT_TRUE(dlg.PanelOpen());
            EXPECT_GT(dlg.height(), closedHeight);
            EXPECT_EQ(dlg.Panel().CameraLine().toStdString(),
                      "Camera QIR SimCam 3, serial number 21040017, running its application");
            EXPECT_EQ(Rows(dlg.Panel()),
                      (std::vector<std::string>{
                          "FX3 | 001 V01.04 | 001 V01.05 | runs the update (in RAM only)",
                          "FPGA | 003 V02.12 | 003 V02.13 | update",
                          "EEPROM | 000 V01.01 | 000 V01.02 | update"}));
            dlg.ButtonWidget(Button::ProgramCamera)->click();
        });
    std::string stepShown;
    driver.When(
        "a step of the update",
        [&] { return dlg.StepLine()->isVisible() && !dlg.StepLine()->text().isEmpty(); },
        [&] { stepShown = dlg.StepLine()->text().toStdString(); });
    const std::string succeeded(LoadString(IDS_UPDATE_SUCCEEDED));
    driver.When(
        "updated", [&] { return FindBox(succeeded) != nullptr; },
        [&] { Answer(FindBox(succeeded), QMessageBox::Cancel); });
    driver.When(
        "the new versions", [&] { return !dlg.UpdateActive(); },
        [&] {
            EXPECT_EQ(Rows(dlg.Panel()),
                      (std::vector<std::string>{
                          "FX3 | 001 V01.04 | 001 V01.05 | runs the update (in RAM only)",
                          "FPGA | 003 V02.13 | 003 V02.13 | up to date (written again)",
                          "EEPROM | 000 V01.02 | 000 V01.02 | up to date (written again)"}));
            dlg.ButtonWidget(Button::Close)->click();
        });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    EXPECT_TRUE(EepromProgrammed());
    // The whole update in steps, with the time left: "Step 3 of 8: erasing FPGA, about 9 s left".
    EXPECT_EQ(stepShown.rfind("Step ", 0), 0u) << stepShown;
    EXPECT_NE(stepShown.find(" of 8: "), std::string::npos) << stepShown;
    EXPECT_FALSE(dlg.StepLine()->isVisible());
    // The panel's state is kept: the next dialog opens with it open.
    m_dialog.reset();
    CProgrammerDlg& next = MakeDialog({});
    Driver again;
    again.When(
        "shown", [&] { return next.isVisible(); },
        [&] {
            EXPECT_TRUE(next.PanelOpen());
            EXPECT_EQ(next.Panel().CameraLine().toStdString(),
                      "No camera read yet: load a packet file.");
            next.ButtonWidget(Button::Close)->click();
        });
    EXPECT_EQ(next.RunModal(), 0);
    EXPECT_TRUE(again.Done()) << again.Pending();
}

TEST_F(CameraPanelTest, AFailedLoadSaysItsCauseAndTheNextStep) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({});
    std::string chosen = (m_dir / "missing.ppg").string();
    dlg.SetFileChooser([&chosen] { return QString::fromStdString(chosen); });
    Driver driver;
    int plainHeight = 0;
    driver.When(
        "prompt", [&] { return dlg.isVisible(); },
        [&] {
            plainHeight = dlg.height();
            dlg.ButtonWidget(Button::LoadPacket)->click();
        });
    driver.When(
        "failed", [&] { return dlg.HintLine()->isVisible(); },
        [&] {
            EXPECT_EQ(dlg.HintLine()->text().toStdString(),
                      "The file cannot be read: check that it exists and that you may read it.");
            EXPECT_GT(dlg.height(), plainHeight);
            // The failure text of the status line stays as it was.
            EXPECT_EQ(Status(),
                      "   Loading firmware packet failed.  Error File read/write  (0xa0114018)");
            chosen = packet;
            dlg.ButtonWidget(Button::LoadPacket)->click();
        });
    driver.When(
        "loaded", [&] { return Enabled(Button::ProgramCamera); },
        [&] {
            EXPECT_FALSE(dlg.HintLine()->isVisible());
            EXPECT_EQ(dlg.height(), plainHeight);
            dlg.ButtonWidget(Button::Close)->click();
        });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    // The file dialog opens where the last packet was.
    EXPECT_EQ(ReadLastPacketFolder().toStdString(), m_dir.Path().string());
}

TEST_F(CameraPanelTest, NoCameraSaysWhatToCheck) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({});
    m_camera->Unplug();
    dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
    Driver driver;
    driver.When(
        "prompt", [&] { return dlg.isVisible(); },
        [&] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
    driver.When(
        "failed", [&] { return dlg.HintLine()->isVisible(); },
        [&] {
            EXPECT_NE(dlg.HintLine()->text().toStdString().find(
                          "connect exactly one camera with a working USB cable"),
                      std::string::npos);
            dlg.ButtonWidget(Button::Close)->click();
        });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
}


// Two cameras on one bus: the first load asks which one (port, serial, state); the choice holds
// for the next load and the update, and the other camera is never touched.
TEST_F(CameraPanelTest, WithTwoCamerasTheChosenOneIsUpdated) {
    const std::string packet = Packet();
    sim::SimCameraConfig config;
    std::string error;
    ASSERT_TRUE(
        sim::LoadSimCameraJson(std::string(QIR_SAMPLES_DIR) + "/camera.json", config, error));
    config.serialNumber = 21040099;
    auto other = std::make_shared<sim::SimCamera>(config);
    auto first = m_camera;
    auto bus = [first, other](const std::string& port) {
        auto platform = std::make_unique<sim::SimUsbPlatform>();
        platform->Attach(first, "2-1");
        platform->Attach(other, "2-2");
        platform->SetPort(port);
        return platform;
    };
    CProgrammerDlg& dlg = MakeDialogOn(ScanCommandLine(std::vector<std::string>{}),
                                       [bus] { return bus(std::string()); });
    dlg.SetPortFactory(bus);
    // The chooser window itself: the driver picks the second camera in it.
    std::vector<std::vector<std::string>> offered;
    dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
    Driver driver;
    driver.When(
        "prompt", [&] { return dlg.isVisible(); },
        [&] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
    driver.When(
        "the chooser", [] { return ChooserWindow() != nullptr; },
        [&] {
            QDialog* chooser = ChooserWindow();
            auto* list = chooser->findChild<QListWidget*>();
            std::vector<std::string> texts;
            for (int r = 0; r < list->count(); ++r)
                texts.push_back(list->item(r)->text().toStdString());
            offered.push_back(texts);
            list->setCurrentRow(1);
            chooser->accept();
        });
    driver.When(
        "loaded", [&] { return Enabled(Button::ProgramCamera); },
        [&] { dlg.ButtonWidget(Button::ProgramCamera)->click(); });
    const std::string succeeded(LoadString(IDS_UPDATE_SUCCEEDED));
    driver.When(
        "updated", [&] { return FindBox(succeeded) != nullptr; },
        [&] { Answer(FindBox(succeeded), QMessageBox::Cancel); });
    driver.When(
        "again", [&] { return !dlg.UpdateActive(); },
        [&] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
    driver.When(
        "loaded again", [&] { return Enabled(Button::ProgramCamera); },
        [&] { dlg.ButtonWidget(Button::Close)->click(); });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    // Asked once, with both cameras.
    EXPECT_EQ(offered, (std::vector<std::vector<std::string>>{
                           {"2-1  21040017  application", "2-2  21040099  application"}}));
    EXPECT_EQ(dlg.ChosenPort(), "2-2");
    // The chosen camera got the packet; the other one was left as it was.
    EXPECT_FALSE(EepromProgrammed());
    m_camera = other;
    EXPECT_TRUE(EepromProgrammed());
}


// With one camera there is nothing to choose: the load sends the camera exactly what it sends
// without a chooser (no extra open and query for a look at it).
TEST_F(CameraPanelTest, OneCameraIsNotLookedAtBeforeItsLoad) {
    const std::string packet = Packet();
    std::vector<std::size_t> telegrams;
    for (const bool withChooser : {false, true}) {
        const std::size_t before = m_camera->ReceivedTelegrams().size();
        CProgrammerDlg& dlg = MakeDialog({});
        if (withChooser) {
            auto camera = m_camera;
            dlg.SetPortFactory([camera](const std::string& port) {
                auto platform = std::make_unique<sim::SimUsbPlatform>(camera);
                platform->SetPort(port);
                return platform;
            });
            dlg.SetCameraChooser([](const std::vector<CameraChoice>&) {
                ADD_FAILURE() << "asked to choose among one camera";
                return std::optional<std::string>();
            });
        }
        dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
        Driver driver;
        driver.When(
            "prompt", [&] { return dlg.isVisible(); },
            [&] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
        driver.When(
            "loaded", [&] { return Enabled(Button::ProgramCamera); },
            [&] { dlg.ButtonWidget(Button::Close)->click(); });
        EXPECT_EQ(dlg.RunModal(), 0);
        EXPECT_TRUE(driver.Done()) << driver.Pending();
        telegrams.push_back(m_camera->ReceivedTelegrams().size() - before);
        m_dialog.reset();
    }
    EXPECT_EQ(telegrams[0], telegrams[1]);
    EXPECT_GT(telegrams[0], 0u);
}

} // namespace
} // namespace qir::test
