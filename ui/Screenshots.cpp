// qir-programmer-screenshots: runs the dialog through a simulated update on the screen it is
// given (scripts/screenshots starts it under Xvfb with the xcb platform) and saves a picture of
// each state: the prompt, the loaded packet, erasing, programming, the reboot wait, the success
// question and a failed load in red with its cause. The camera panel is open throughout; the
// texts are in the language of the locale (English under LC_ALL=C).
// Usage: qir-programmer-screenshots <output folder> <combined packet file>
// The camera is chosen as by qir-programmer (QIR_SIM_CAMERA, QIR_SIM_SPEEDUP).

#include "core/Language.h"
#include "core/StringTable.h"
#include "front/CommandLine.h"
#include "front/UpdateSession.h"
#include "ui/ProgApp.h"
#include "ui/ProgrammerDlg.h"
#include "ui/ProgressBarCtrl.h"
#include "ui/TextLine.h"

#include <QDir>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

namespace {

using namespace qir;

struct Shot {
    const char* name;
    std::function<bool()> when;
    std::function<void()> after; // runs from the event loop once the picture is taken
};

QMessageBox* VisibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// The screen's pixels around the dialog and any box in front of it.
bool Save(CProgrammerDlg& dlg, const QString& file) {
    dlg.repaint();
    QRect area = dlg.frameGeometry();
    if (QMessageBox* box = VisibleBox()) {
        box->repaint();
        area = area.united(box->frameGeometry());
    }
    QApplication::sync();
    area.adjust(-8, -8, 8, 8);
    const QPixmap picture =
        dlg.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return picture.save(file);
}

} // namespace

int main(int argc, char** argv) {
    CProg_App app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: qir-programmer-screenshots <output folder> <packet file>\n");
        return 2;
    }
    const QString out = args[1];
    const QString packet = args[2];
    QDir().mkpath(out);
    InitLanguage(false);

    UpdateSession session;
    if (std::string error; !session.ChooseUsb({}, {}, error)) {
        std::fprintf(stderr, "qir-programmer-screenshots: %s\n", error.c_str());
        return 2;
    }
    CProgrammerDlg dlg(ScanCommandLine(std::vector<std::string>{}), session);
    QString chosen = packet;
    dlg.SetFileChooser([&chosen] { return chosen; });

    auto status = [&dlg] { return dlg.StatusLine().Text(); };
    auto has = [&status](const std::string& text) {
        return status().find(text) != std::string::npos;
    };
    auto text = [](std::uint32_t id) { return std::string(LoadString(id)); };
    const std::string erasing = text(IDS_DEVICE) + "FPGA " + text(IDS_ERASE);
    const std::string programming = text(IDS_DEVICE) + "FPGA " + text(IDS_DOWNLOAD);
    auto barAt = [&dlg](int percent) { return dlg.ProgressWidget()->value() >= percent * 100; };
    auto click = [&dlg](Button b) {
        QMetaObject::invokeMethod(dlg.ButtonWidget(b), "click", Qt::QueuedConnection);
    };

    std::deque<Shot> shots = {
        {"1-prompt", [&] { return dlg.isVisible(); },
         [&] {
             dlg.SetPanelOpen(true);
             click(Button::LoadPacket);
         }},
        {"2-loaded", [&] { return dlg.ButtonWidget(Button::ProgramCamera)->isEnabled(); },
         [&] { click(Button::ProgramCamera); }},
        {"3-erasing",
         [&] {
             return has(erasing) && dlg.Bar().BarColour() == BAR_COLOUR_ERASE &&
                    barAt(40);
         },
         {}},
        {"4-programming",
         [&] {
             return has(programming) && dlg.Bar().BarColour() == BAR_COLOUR_PROGRAM &&
                    barAt(40);
         },
         {}},
        {"5-reboot-wait", [&] { return has(text(IDS_WAIT_UPDATE)) && has("***"); }, {}},
        {"6-success", [] { return VisibleBox() != nullptr; },
         [&] {
             if (QMessageBox* box = VisibleBox())
                 box->button(QMessageBox::Cancel)->click();
         }},
        {"7-failure",
         [&] {
             if (dlg.UpdateActive() || !dlg.ButtonWidget(Button::LoadPacket)->isEnabled())
                 return false;
             if (chosen == packet) {
                 chosen = packet + QStringLiteral(".missing");
                 click(Button::LoadPacket);
                 return false;
             }
             return has(text(IDS_LOAD_FAILED)) && dlg.HintLine()->isVisible();
         },
         [&] { dlg.close(); }},
    };

    int failures = 0;
    QTimer poll;
    poll.setInterval(0); // every pass of the event loop, also inside the progress reports
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (shots.empty() || !shots.front().when())
            return;
        Shot shot = std::move(shots.front());
        shots.pop_front();
        const QString file = out + QLatin1Char('/') + QLatin1String(shot.name) + ".png";
        if (Save(dlg, file)) {
            std::printf("%s\n", file.toLocal8Bit().constData());
            std::fflush(stdout);
        } else {
            std::fprintf(stderr, "cannot save %s\n", file.toLocal8Bit().constData());
            ++failures;
        }
        if (shot.after)
            QMetaObject::invokeMethod(&dlg, shot.after, Qt::QueuedConnection);
    });
    poll.start();
    // Whatever happens, the program ends (a state that never shows leaves the success question
    // waiting for an answer).
    QTimer::singleShot(120000, &dlg, [&shots] {
        std::fprintf(stderr, "no picture of the state %s after 2 minutes\n",
                     shots.empty() ? "?" : shots.front().name);
        std::_Exit(1);
    });
    dlg.RunModal();
    if (!shots.empty()) {
        std::fprintf(stderr, "no picture of the state %s\n", shots.front().name);
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
