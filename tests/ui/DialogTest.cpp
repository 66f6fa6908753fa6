// The dialog as a user meets it, on the simulated camera: start-up, the unattended run, the
// close rules during an update and during a load, colours that really show, a box that does
// not stall an erase, signals, and the persisted window position.

#include "core/StringTable.h"
#include "front/dialog/DialogLayout.h"
#include "front/OutcomeTexts.h"
#include "front/RunningLine.h"
#include "tests/ui/DialogFixture.h"
#include "ui/ProgressBarCtrl.h"
#include "ui/SignalWatch.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>

#include <csignal>

namespace qir::test {
namespace {

// Sends only a key press, synchronously through the widget's own event handling, so the dialog has
// reacted before this returns; no release follows.
void Key(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

// The three user actions that ask the dialog to close: a close event, the Escape key and the
// Return key.
enum class Way { CloseEvent, Escape, Enter };

void CloseBy(CProgrammerDlg& dlg, Way way) {
    switch (way) {
    case Way::CloseEvent:
        dlg.close(); // what the title-bar button and the window manager send
        break;
    case Way::Escape:
        Key(&dlg, Qt::Key_Escape);
        break;
    case Way::Enter:
        Key(&dlg, Qt::Key_Return);
        break;
    }
}

// grab() paints the widget into a pixmap, so the colour read here is what is drawn, not a stored
// property. It works whether or not the dialog has been shown.
QColor Pixel(QWidget* w, int x, int y) {
    return w->grab().toImage().pixelColor(x, y);
}

// Drops nothing but the type: an Rgb with red 255, green 0, blue 0 becomes an opaque QColor with
// the same channels, so it compares equal to a grabbed pixel of that colour.
QColor ToQColor(Rgb c) {
    return QColor(c.red, c.green, c.blue);
}

using DialogTest = DialogFixture;

// A single driver step does all its checks once the dialog is visible. It then presses Return, so
// RunModal returns through the close path and not through a button click.
TEST_F(DialogTest, StartsWithThePromptNoDefaultButtonAndEnterCloses) {
    CProgrammerDlg& dlg = MakeDialog({});
    Driver driver;
    driver.When(
        "shown", [&] { return dlg.isVisible(); },
        [&] {
            EXPECT_EQ(dlg.windowTitle().toStdString(), DialogTitle());
            EXPECT_EQ(Status(), "   " + PromptText());
            EXPECT_TRUE(Enabled(Button::LoadPacket));
            EXPECT_FALSE(Enabled(Button::ProgramCamera));
            EXPECT_TRUE(Enabled(Button::Close));
            // Read-only at full contrast, not greyed out.
            EXPECT_TRUE(dlg.PathField()->isEnabled());
            EXPECT_TRUE(dlg.PathField()->isReadOnly());
            EXPECT_FALSE(dlg.windowIcon().isNull());
            int width = -1;
            // Starts at -1 so that the first button only records its width. Each later button must
            // match the one before it, which makes all three widths equal.
            for (Button b : {Button::LoadPacket, Button::ProgramCamera, Button::Close}) {
                QPushButton* button = dlg.ButtonWidget(b);
                EXPECT_FALSE(button->isDefault());
                EXPECT_FALSE(button->autoDefault());
                if (width >= 0) {
                    EXPECT_EQ(button->width(), width);
                }
                width = button->width();
            }
            EXPECT_EQ(dlg.ButtonWidget(Button::LoadPacket)->text().toStdString(), "Load Firmware");
            // Enter with the focus on a button is a close request, not a click.
            dlg.ButtonWidget(Button::LoadPacket)->setFocus();
            // Return goes to the focused Load Firmware button. Because no button is default or
            // auto-default, it reaches the dialog as a close request, and the log checked below
            // records OnOK calling OnClose.
            Key(dlg.ButtonWidget(Button::LoadPacket), Qt::Key_Return);
        });
    // RunModal returns 0 only after the queued Return has closed the dialog. If a step never ran,
    // Pending names it in the failure message.
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    const std::string log = LogText();
    EXPECT_NE(log.find("OnInitDialog: Dialog initialised"), std::string::npos);
    EXPECT_NE(log.find("OnOK: call OnClose"), std::string::npos);
    EXPECT_NE(log.find("OnDestroy: "), std::string::npos);
}

TEST_F(DialogTest, LayoutFollowsTheTemplateInTheDialogFont) {
    CProgrammerDlg& dlg = MakeDialog({});
    Driver driver;
    driver.When(
        "shown", [&] { return dlg.isVisible(); },
        [&] {
            // The base units come from the width of the 52 letters and the line height of the
            // dialog's actual font. The expected geometry therefore follows whatever font the
            // platform gave.
            const QFontMetrics metrics(dlg.font());
            const DialogBaseUnits units =
                BaseUnitsOfFont(metrics.horizontalAdvance(QStringLiteral(
                                    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                                metrics.height());
            // The template's size, or the desktop's where that is larger.
            EXPECT_EQ(dlg.font().pointSize(),
                      std::max(DIALOG_FONT_POINTS,
                               QFontDatabase::systemFont(QFontDatabase::GeneralFont).pointSize()));
            const PixelRect path = MapDialogRect(FindControl(IDC_PACKET_PATH)->rect, units);
            EXPECT_EQ(dlg.PathField()->geometry(), QRect(path.x, path.y, path.width, path.height));
            const PixelRect bar = MapDialogRect(FindControl(IDC_PROGRESS)->rect, units);
            EXPECT_EQ(dlg.ProgressWidget()->geometry(), QRect(bar.x, bar.y, bar.width, bar.height));
            const PixelRect client = MapDialogRect(DIALOG_CLIENT, units);
            // grow is how much wider the Load Firmware button is than its template width in
            // pixels. The window must be wider than the template client area by exactly that
            // amount, and its height must match exactly.
            const int grow = dlg.ButtonWidget(Button::LoadPacket)->width() -
                             MapDialogRect(FindControl(IDC_LOAD_PACKET)->rect, units).width;
            EXPECT_EQ(dlg.size(), QSize(client.width + grow, client.height));
            dlg.close();
        });
    dlg.RunModal();
    EXPECT_TRUE(driver.Done()) << driver.Pending();
}

// The window fits its screen, buttons whole, at any scale factor (ui_xvfb_scale2 runs this at
// QT_SCALE_FACTOR=2 on a 1280-pixel screen); it may be widened, and the status line and the path
// take the width while the buttons keep theirs.
TEST_F(DialogTest, FitsTheScreenAndWidens) {
    CProgrammerDlg& dlg = MakeDialog({});
    Driver driver;
    driver.When(
        "shown", [&] { return dlg.isVisible(); },
        [&] {
            // The available geometry leaves out panels and docks. The window and the right edge of
            // the Load button must both fit inside it.
            const QRect screen = dlg.screen()->availableGeometry();
            EXPECT_LE(dlg.width(), screen.width());
            QPushButton* load = dlg.ButtonWidget(Button::LoadPacket);
            EXPECT_LE(load->geometry().right(), dlg.width());
            const int status = dlg.StatusLine().width();
            const int button = load->width();
            // The full 100 extra pixels must go to the status line while the Load button keeps its
            // width. For example, a status line of 300 must become 400 and a button of 90 must
            // stay 90.
            dlg.resize(dlg.width() + 100, dlg.height());
            EXPECT_EQ(dlg.StatusLine().width(), status + 100);
            EXPECT_EQ(load->width(), button);
            EXPECT_LE(load->geometry().right(), dlg.width());
            dlg.close();
        });
    dlg.RunModal();
    EXPECT_TRUE(driver.Done()) << driver.Pending();
}

// An outcome longer than the status line (a translation) widens the window so that it is read
// whole; the running lines of the load do not.
TEST_F(DialogTest, ALongOutcomeWidensTheWindow) {
    const std::string packet = Packet();
    // The translation is process-wide, so it is cleared once RunModal has returned (below) and the
    // other tests see the usual text.
    SetTranslation(IDS_LOAD_SUCCEEDED,
                   "Die Firmware-Paketdatei wurde erfolgreich geladen und ist bereit, und dieser "
                   "Text ist laenger als die Statuszeile.\n< Neue Firmware programmieren mit  \"");
    CProgrammerDlg& dlg = MakeDialog({});
    dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
    Driver driver;
    int before = 0;
    driver.When(
        "prompt", [&] { return dlg.isVisible(); },
        [&] {
            // The width is recorded before the load, because only the outcome text may widen the
            // window and the running lines shown during the load must not.
            before = dlg.width();
            dlg.ButtonWidget(Button::LoadPacket)->click();
        });
    driver.When(
        "loaded", [&] { return Enabled(Button::ProgramCamera); },
        [&] {
            const QString shown = dlg.StatusLine().text();
            EXPECT_GT(dlg.width(), before);
            // Whole, or as wide as the screen lets the window be.
            const bool whole = dlg.StatusLine().fontMetrics().horizontalAdvance(shown) <=
                               dlg.StatusLine().width();
            const int screen = dlg.screen()->availableGeometry().width();
            // Either the text fits, or the window is at least as wide as the screen less the path
            // field's left margin on each side. That covers a screen too narrow for the whole
            // outcome.
            EXPECT_TRUE(whole || dlg.width() >= screen - 2 * dlg.PathField()->x())
                << dlg.width() << " of " << screen;
            // The full outcome text is also the tooltip, so it can still be read when the label
            // cuts it off.
            EXPECT_EQ(dlg.StatusLine().toolTip(), shown);
            dlg.close();
        });
    dlg.RunModal();
    ClearTranslations();
    EXPECT_TRUE(driver.Done()) << driver.Pending();
}

TEST_F(DialogTest, UnattendedRunProgramsTheCameraAndEndsWithItsResult) {
    const std::string packet = Packet();
    // The dialog runs from its command line with no clicks. The only step the driver takes is to
    // answer the final box.
    CProgrammerDlg& dlg = MakeDialog({"-F", packet, "-P", "-V", "-M"});
    Driver driver;
    std::string boxText;
    driver.When(
        "final box", [] { return FindBox() != nullptr; },
        [&] {
            QMessageBox* box = FindBox();
            boxText = box->text().toStdString();
            // The unattended run's closing box carries the Warning icon even when the text reports
            // success. Answering Ok ends the modal loop with 0.
            EXPECT_EQ(box->icon(), QMessageBox::Warning);
            Answer(box, QMessageBox::Ok);
        });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    EXPECT_EQ(dlg.RunResult(), RESULT_OK);
    EXPECT_EQ(boxText, std::string(LoadString(IDS_UPDATE_SUCCEEDED)));
    EXPECT_TRUE(EepromProgrammed());
    const std::string log = LogText();
    EXPECT_NE(log.find("OnInitDialog: PostMessage Load PacketFile " + packet), std::string::npos);
    EXPECT_NE(log.find("Verify device 0 'FPGA' done in "), std::string::npos);
    // Any ERROR line in the log fails the test, so a run that succeeded despite logged errors does
    // not pass.
    EXPECT_EQ(log.find("ERROR"), std::string::npos) << log;
}

// -F -M without -P: the box says how the load ended, never nothing; a failed load's box also
// gives its cause and what to do.
TEST_F(DialogTest, LoadOnlyWithMessageBoxShowsTheLoadsOutcome) {
    const std::string packet = Packet();
    const std::string missing = (m_dir / "missing.ppg").string();
    // Each case gives the packet file, the exit code RunModal must return, and a piece of text the
    // box must contain. For the successful load, only the part of the success text before its
    // first newline is required.
    const struct {
        std::string file;
        int exitCode;
        std::string text;
    } cases[] = {
        {packet, 0, LoadSucceededText().substr(0, LoadSucceededText().find('\n'))},
        {missing, ProcessExitCode(ERR_FILE_OPEN),
         "\n\nThe file cannot be read: check that it exists and that you may read it."},
    };
    for (const auto& c : cases) {
        CProgrammerDlg& dlg = MakeDialog({"-F", c.file, "-M"});
        Driver driver;
        std::string shown;
        driver.When(
            "the box", [] { return FindBox() != nullptr; },
            [&] {
                shown = FindBox()->text().toStdString();
                Answer(FindBox(), QMessageBox::Ok);
            });
        // A failed load makes RunModal return the process exit code of ERR_FILE_OPEN instead of 0.
        EXPECT_EQ(dlg.RunModal(), c.exitCode) << c.file;
        EXPECT_TRUE(driver.Done()) << driver.Pending();
        EXPECT_NE(shown.find(c.text), std::string::npos) << shown;
        // The dialog is destroyed inside its own iteration, so `dlg` is never used after the
        // object it refers to is gone.
        m_dialog.reset();
    }
}

TEST_F(DialogTest, FailedLoadShowsItsTextInTheFailureColour) {
    // Without a box option no driver is needed: the failed load ends the run by itself and
    // RunModal returns.
    CProgrammerDlg& dlg = MakeDialog({"-F", (m_dir / "missing.ppg").string(), "-P"});
    EXPECT_EQ(dlg.RunModal(), ProcessExitCode(ERR_FILE_OPEN));
    EXPECT_EQ(dlg.RunResult(), ERR_FILE_OPEN);
    // The status keeps the three-space indent of the prompt and reports the failure with the
    // error's name and code.
    EXPECT_EQ(Status(), "   Loading firmware packet failed.  Error File read/write  (0xa0114018)");
    const Rgb red = StatusBackColour(StatusColour::Failure);
    // ShownBackColor is checked first. The grabbed pixel below then confirms that the colour was
    // actually painted.
    EXPECT_EQ(dlg.StatusLine().ShownBackColor(), red);
    // On screen, not only in a member: the label's pixels are red.
    EXPECT_EQ(Pixel(&dlg.StatusLine(), 2, 2), ToQColor(red));
    // The failed file stays named beside its failure.
    EXPECT_EQ(dlg.PathField()->text().toStdString(), (m_dir / "missing.ppg").string());
    // A failed load must never reach the camera: its EEPROM does not hold the programmed pattern.
    EXPECT_FALSE(EepromProgrammed());
}

TEST_F(DialogTest, StatusColourStaysUntilTheNextText) {
    CProgrammerDlg& dlg = MakeDialog({});
    CTextLine& line = dlg.StatusLine();
    // The order matters here: the failure colour is set before "failed" is printed, and the
    // default colour is set afterwards.
    line.SetBackColor(StatusBackColour(StatusColour::Failure));
    line.PrintText("failed");
    line.SetBackColor(StatusBackColour(StatusColour::Default));
    // Setting a colour alone does not repaint the line. The failure red stays until the next
    // PrintText applies the pending default colour.
    EXPECT_EQ(Pixel(&line, 2, 2), ToQColor(StatusBackColour(StatusColour::Failure)));
    line.PrintText("next");
    EXPECT_EQ(Pixel(&line, 2, 2), ToQColor(StatusBackColour(StatusColour::Default)));
}

TEST_F(DialogTest, BarColoursRenderAndPositionsClamp) {
    CProgrammerDlg& dlg = MakeDialog({});
    QProgressBar* widget = dlg.ProgressWidget();
    widget->resize(200, 24);
    ProgressBarCtrl bar(*widget);
    // Taking the pixel from the middle of the 200 by 24 bar after the reset checks the background
    // colour before any fill.
    ResetProgress(bar);
    const QPoint middle(100, 12);
    EXPECT_EQ(Pixel(widget, middle.x(), middle.y()), ToQColor(BAR_BACK_DEFAULT));
    bar.SetBarColour(BAR_COLOUR_FAILED);
    // At the full range the fill covers the middle pixel, so that pixel must show the failure
    // colour.
    bar.SetPos(PROGRESS_RANGE);
    EXPECT_EQ(Pixel(widget, middle.x(), middle.y()), ToQColor(BAR_COLOUR_FAILED));
    // A position past the range is stored as PROGRESS_RANGE, not as PROGRESS_RANGE + 500.
    bar.SetPos(PROGRESS_RANGE + 500); // beyond the range: clamped
    EXPECT_EQ(bar.GetPos(), PROGRESS_RANGE);
    bar.SetPos(0);
    // Two steps of 6000 would reach 12000. The second StepIt must stop at PROGRESS_RANGE while the
    // step size stays 6000.
    bar.SetStep(6000);
    bar.StepIt();
    bar.StepIt(); // 12000 would pass the end: the bar stops there
    EXPECT_EQ(bar.GetPos(), PROGRESS_RANGE);
    EXPECT_EQ(bar.GetStep(), 6000u);
}

TEST_F(DialogTest, CloseIsRefusedDuringAnUpdateAndTheBoxDoesNotStallTheErase) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({});
    dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
    const std::string refused(LoadString(IDS_CANNOT_CLOSE));
    Driver driver;
    // The first two steps are queued here, so the erase step below runs only after Program Camera
    // has been clicked.
    LoadThenProgram(driver);
    bool refusedDuringErase = false;
    driver.When(
        "erasing the FPGA",
        [&] { return Status().find("Device FPGA  erase") != std::string::npos; },
        [&] {
            // Each of the three ways is refused once. That gives the three "update active" log
            // lines counted at the end.
            for (Way way : {Way::CloseEvent, Way::Escape, Way::Enter})
                CloseBy(dlg, way);
            // The Close button is disabled during the update, so its click adds no refusal line to
            // the log.
            dlg.ButtonWidget(Button::Close)->click(); // disabled: nothing happens
            // The refusal box must already be visible while this step is still running. It is
            // shown without waiting for an answer, so the erase goes on behind it.
            refusedDuringErase =
                dlg.isVisible() && dlg.UpdateActive() && FindBox(refused) != nullptr;
            EXPECT_FALSE(Enabled(Button::Close));
            EXPECT_EQ(dlg.windowTitle().toStdString(),
                      std::string(LoadString(IDS_DO_NOT_DISCONNECT)));
        });
    bool refusalStillOpen = false;
    const std::string succeeded(LoadString(IDS_UPDATE_SUCCEEDED));
    // The step waits for either the success box or the end of the update. The following
    // expectation names the status if the update ended with no success box.
    driver.When(
        "end of the update", [&] { return FindBox(succeeded) != nullptr || !dlg.UpdateActive(); },
        [&] {
            // Nobody answered the refusal: the update went on regardless.
            refusalStillOpen = FindBox(refused) != nullptr;
            EXPECT_NE(FindBox(succeeded), nullptr) << Status();
            // Cancel on the success question keeps the dialog open; contrast the Ok answer in the
            // next test, which closes it.
            Answer(FindBox(succeeded), QMessageBox::Cancel);
        });
    // The refusal box must close by itself once the update is over. Until then this step cannot
    // run and the modal loop keeps going.
    driver.When(
        "the update is over", [&] { return !dlg.UpdateActive() && FindBox(refused) == nullptr; },
        [&] {
            // The outcome stays; the refusal, which has nothing left to say, is gone.
            EXPECT_EQ(Status(), "   QIR Camera Firmware Update succeeded");
            EXPECT_FALSE(Enabled(Button::ProgramCamera));
            EXPECT_TRUE(Enabled(Button::LoadPacket));
            EXPECT_EQ(dlg.windowTitle().toStdString(), DialogTitle());
            dlg.ButtonWidget(Button::Close)->click();
        });
    // Were the refusal a box that waits for its answer, the erase would wait with it; this
    // answers such a box every 10 s of real time (minutes on the fast clock, long past the
    // erase's deadline; the whole update takes well under a second), so that the fault fails
    // the update instead of hanging the test.
    QTimer guard(&dlg);
    // The guard answers only while an update is active, so it never touches the boxes that the
    // steps handle afterwards.
    QObject::connect(&guard, &QTimer::timeout, [&] {
        if (dlg.UpdateActive())
            Answer(FindBox(refused), QMessageBox::Ok);
    });
    guard.start(10000);

    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    EXPECT_TRUE(refusedDuringErase);
    EXPECT_TRUE(refusalStillOpen);
    EXPECT_TRUE(EepromProgrammed());
    const std::string log = LogText();
    // Exactly three refusals: one each for the close event, Escape and Return, and none for the
    // disabled button.
    EXPECT_EQ(Count(log, "OnClose: return because firmware update active"), 3u) << log;
    EXPECT_NE(log.find("Verify device 0 'FPGA' done in "), std::string::npos);
    EXPECT_EQ(log.find("0xa0114005"), std::string::npos);
}

TEST_F(DialogTest, SuccessAndOkClosesAfterTheCommandHasFinished) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({});
    dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
    Driver driver;
    LoadThenProgram(driver);
    // Answering Ok on the success question is the only close request in this test. It comes after
    // the update has ended, so it is not refused.
    driver.When(
        "success question",
        [&] { return FindBox(std::string(LoadString(IDS_UPDATE_SUCCEEDED))) != nullptr; },
        [&] { Answer(FindBox(std::string(LoadString(IDS_UPDATE_SUCCEEDED))), QMessageBox::Ok); });
    EXPECT_EQ(dlg.RunModal(), 0);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    EXPECT_EQ(dlg.windowTitle().toStdString(), DialogTitle());
    EXPECT_TRUE(Enabled(Button::LoadPacket));
    // No "return because" line appears in the log, which shows that Ok did not try to close while
    // the command was still running.
    EXPECT_EQ(LogText().find("OnClose: return because"), std::string::npos);
}

TEST_F(DialogTest, CloseDuringALoadWaitsForTheLoadToEnd) {
    const std::string packet = Packet();
    // Each way of closing gets a fresh dialog and driver. SCOPED_TRACE names the way by its enum
    // value in any failure.
    for (Way way : {Way::CloseEvent, Way::Escape, Way::Enter}) {
        SCOPED_TRACE(static_cast<int>(way));
        CProgrammerDlg& dlg = MakeDialog({});
        dlg.SetFileChooser([&packet] { return QString::fromStdString(packet); });
        Driver driver;
        bool stayedOpen = false;
        driver.When(
            "prompt", [&] { return dlg.isVisible(); },
            [&] { dlg.ButtonWidget(Button::LoadPacket)->click(); });
        // A disabled Load button together with LoadActive makes sure the close request lands in
        // the middle of the load and not before it starts.
        driver.When(
            "loading", [&] { return dlg.LoadActive() && !Enabled(Button::LoadPacket); },
            [&] {
                // The request is deferred, not refused. RunModal still returns 0 once the load
                // ends, without another close from the driver.
                CloseBy(dlg, way);
                dlg.ButtonWidget(Button::Close)->click(); // disabled during the load
                stayedOpen = dlg.isVisible() && dlg.LoadActive();
            });
        EXPECT_EQ(dlg.RunModal(), 0);
        EXPECT_TRUE(driver.Done()) << driver.Pending();
        EXPECT_TRUE(stayedOpen);
        // The load finished before the window went away.
        EXPECT_EQ(dlg.PathField()->text().toStdString(), packet);
        // The status is the load's final running-line text, which shows that the load ran to its
        // end before the window closed.
        EXPECT_EQ(Status(), RunningLine::NextText(" ", LoadSucceededText()));
        EXPECT_NE(LogText().find("OnClose: close deferred until the packet load has ended"),
                  std::string::npos);
        m_dialog.reset();
    }
}

TEST_F(DialogTest, SignalDuringAnUpdateIsHeldUntilItEnds) {
    const std::string packet = Packet();
    CProgrammerDlg& dlg = MakeDialog({"-F", packet, "-P"});
    SignalWatch watch;
    // Without an active watch the raised signal would never reach the dialog, so the test stops
    // here instead of running on.
    ASSERT_TRUE(watch.Active());
    QObject::connect(&watch, &SignalWatch::Arrived, &dlg, [&dlg](int s) { dlg.OnInterrupt(s); });
    Driver driver;
    bool heldOpen = false;
    // SIGTERM is raised only once the update is active, so the dialog has to hold it rather than
    // end at once.
    driver.When(
        "updating", [&] { return dlg.UpdateActive(); }, [&] { std::raise(SIGTERM); });
    driver.When(
        "signal seen", [&] { return LogText().find("OnSignal: held until") != std::string::npos; },
        [&] { heldOpen = dlg.isVisible() && dlg.UpdateActive(); });
    // The held signal still decides the exit code, 128 plus its number, which is 143 for SIGTERM
    // on Linux. The update's own result stays RESULT_OK and the EEPROM is programmed.
    EXPECT_EQ(dlg.RunModal(), 128 + SIGTERM);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
    EXPECT_TRUE(heldOpen);
    EXPECT_EQ(dlg.RunResult(), RESULT_OK);
    EXPECT_TRUE(EepromProgrammed());
}

TEST_F(DialogTest, SignalWhileIdleEndsTheDialogAtOnce) {
    CProgrammerDlg& dlg = MakeDialog({});
    SignalWatch watch;
    QObject::connect(&watch, &SignalWatch::Arrived, &dlg, [&dlg](int s) { dlg.OnInterrupt(s); });
    Driver driver;
    driver.When(
        "shown", [&] { return dlg.isVisible(); }, [] { std::raise(SIGINT); });
    // With no update running, SIGINT ends the modal loop immediately with 128 plus its number,
    // which is 130 on Linux.
    EXPECT_EQ(dlg.RunModal(), 128 + SIGINT);
    EXPECT_TRUE(driver.Done()) << driver.Pending();
}

TEST_F(DialogTest, WindowPositionIsReadWithinBoundsAndWrittenBack) {
    const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
    // A position is accepted only up to the desktop size less 100 in each direction. Invalid
    // values fall back to 100 on their own axis only.
    const int maxLeft = desk.width() - 100;
    const int maxTop = desk.height() - 100;
    // The cases cover a missing key, a negative left, the largest accepted values, a value one
    // past them, a non-numeric string and a non-integer string; for example, "12.5" falls back to
    // 100 while "260" is read as 260.
    const struct {
        QVariant left, top;
        WindowPos expected;
    } cases[] = {
        {QVariant(), QVariant(), {100, 100}},
        {300, 200, {300, 200}},
        {-8, 200, {100, 200}},
        {maxLeft, maxTop, {maxLeft, maxTop}},
        {maxLeft + 1, 50, {100, 50}},
        {QStringLiteral("abc"), 250, {100, 250}},
        {QStringLiteral("12.5"), QStringLiteral("260"), {100, 260}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left.toString().toStdString() + "," + c.top.toString().toStdString());
        {
            // The inner block destroys this QSettings before the dialog reads. clear() removes the
            // previous case's values from the private settings path set in SetUp.
            QSettings settings(QStringLiteral("QIR AG"), QStringLiteral("Public Prog-Utility"));
            settings.clear();
            settings.beginGroup(QStringLiteral("Programmer"));
            if (c.left.isValid())
                settings.setValue(QStringLiteral("WinLeft"), c.left);
            if (c.top.isValid())
                settings.setValue(QStringLiteral("WinTop"), c.top);
        }
        CProgrammerDlg& dlg = MakeDialog({});
        Driver driver;
        driver.When(
            "shown", [&] { return dlg.isVisible(); },
            [&] {
                EXPECT_EQ(dlg.pos(), QPoint(c.expected.left, c.expected.top));
                dlg.close();
            });
        dlg.RunModal();
        EXPECT_TRUE(driver.Done());
        // Destroying the dialog writes the position. The values read back must be the corrected
        // ones, so -8 is stored as 100.
        m_dialog.reset(); // the position is written when the dialog goes
        QSettings settings(QStringLiteral("QIR AG"), QStringLiteral("Public Prog-Utility"));
        EXPECT_EQ(settings.value(QStringLiteral("Programmer/WinLeft")).toInt(), c.expected.left);
        EXPECT_EQ(settings.value(QStringLiteral("Programmer/WinTop")).toInt(), c.expected.top);
    }
}

TEST_F(DialogTest, MovedWindowReopensWhereItWas) {
    {
        CProgrammerDlg& dlg = MakeDialog({});
        Driver driver;
        driver.When(
            "shown", [&] { return dlg.isVisible(); },
            [&] {
                // The move happens while the dialog is shown, and its destruction below stores the
                // position.
                dlg.move(150, 160);
                dlg.close();
            });
        dlg.RunModal();
        m_dialog.reset();
    }
    // A new dialog in a new session must start at the stored 150, 160.
    CProgrammerDlg& again = MakeDialog({});
    Driver driver;
    driver.When(
        "shown", [&] { return again.isVisible(); },
        [&] {
            EXPECT_EQ(again.pos(), QPoint(150, 160));
            again.close();
        });
    again.RunModal();
    EXPECT_TRUE(driver.Done());
}

} // namespace
} // namespace qir::test
