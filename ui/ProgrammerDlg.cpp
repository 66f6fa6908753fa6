#include "ui/ProgrammerDlg.h"

#include "core/StringTable.h"
#include "front/dialog/DialogLayout.h"
#include "front/dialog/FailureHints.h"
#include "front/OutcomeTexts.h"
#include "manager/SettingsKeyPath.h"
#include "core/TickClock.h"
#include "engine/ProgEngine.h"
#include "ui/CameraChooser.h"
#include "ui/CameraPanel.h"
#include "ui/ProgressBarCtrl.h"
#include "ui/TextLine.h"
#include "ui/WindowSettings.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QMessageBox>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QToolButton>

#include <algorithm>
#include <cstdlib>

// The window icon is compiled into the library; a static library needs its resources
// registered by hand (at global scope, where Qt's macro must stand).
static void InitUiResources() {
    Q_INIT_RESOURCE(resources);
}

namespace qir {

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::filesystem::path TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    return (dir && *dir) ? std::filesystem::path(dir) : std::filesystem::path("/tmp");
}

// The template's font where it exists, else the desktop's default font; at the template's size
// unless the desktop's font is larger (a user who enlarged it reads nothing smaller).
QFont DialogFont() {
    const QFont desktop = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const int points = std::max(DIALOG_FONT_POINTS, desktop.pointSize());
    if (QFontDatabase::families().contains(QLatin1String(DIALOG_FONT_FACE)))
        return QFont(QLatin1String(DIALOG_FONT_FACE), points);
    QFont font = desktop;
    font.setPointSize(points);
    return font;
}

// Below the status line, in the template's free band.
constexpr DluRect PANEL_TOGGLE{5, 68, 350, 11};

QRect ToQRect(const PixelRect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

CProgrammerDlg::CProgrammerDlg(CommandLine cmd, UpdateSession& session, QWidget* parent)
    : QDialog(parent), m_cmd(std::move(cmd)), m_session(session), m_manager(session.Manager()) {
    setWindowTitle(QStringLiteral("prg"));
    // A caption bar with the close button, no help or size grip.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(false);

    m_pPath = new QLineEdit(this);
    m_pProgress = new QProgressBar(this);
    m_pLine = new CTextLine(this);
    m_pLoad = new QPushButton(QStringLiteral("Load Packet"), this);
    m_pProgram = new QPushButton(QStringLiteral("Program Camera"), this);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    m_pPanelToggle = new QToolButton(this);
    m_pPanelToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_pPanelToggle->setAutoRaise(true);
    m_pPanelToggle->setCheckable(true);
    m_pPanel = new CameraPanel(this);
    m_pPanel->hide();
    m_pHint = new QLabel(this);
    m_pHint->setTextFormat(Qt::PlainText);
    m_pHint->setWordWrap(true);
    m_pHint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pHint->hide();
    m_pStep = new QLabel(this);
    m_pStep->setTextFormat(Qt::PlainText);
    // The quieter line: dark grey on the window's colour, still well readable.
    QPalette quiet = m_pStep->palette();
    quiet.setColor(QPalette::WindowText, QColor(85, 85, 85));
    m_pStep->setPalette(quiet);
    m_pStep->hide();
    for (QPushButton* b : {m_pLoad, m_pProgram, m_pClose}) {
        // Push buttons in a dialog become default buttons when they take the focus, and Enter
        // would click them; here Enter is a close request like every other.
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    m_pPath->setReadOnly(true);

    connect(m_pLoad, &QPushButton::clicked, this, [this] { OnLoadPacket(); });
    connect(m_pProgram, &QPushButton::clicked, this, [this] { OnProgramCamera(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(m_pPanelToggle, &QToolButton::toggled, this, [this](bool open) {
        SetPanelOpen(open);
        WriteCameraPanelOpen(open);
    });

    m_pBar = std::make_unique<ProgressBarCtrl>(*m_pProgress);
    ProgressPresenter& presenter = m_session.ShowProgressOn(*m_pLine, *m_pBar);
    presenter.SetMessagePump([this] { do_messages(); });
    presenter.SetReportHook([this](const ProgressEvent& event) { OnStepReport(event); });
    m_run =
        std::make_unique<UnattendedRun>(m_steps, *m_pLine, *m_pBar, static_cast<RunWindow&>(*this));
    m_program = std::make_unique<ProgramCameraCommand>(
        m_steps, *m_pLine, *m_pBar, static_cast<DialogWindow&>(*this), *m_run, m_rules);
    m_usb = m_session.Factory();
}

CProgrammerDlg::~CProgrammerDlg() {
    if (m_bInitialised && WindowPositionPersists())
        WriteWindowPosition(m_pos);
}

QPushButton* CProgrammerDlg::ButtonWidget(Button button) const {
    switch (button) {
    case Button::LoadPacket:
        return m_pLoad;
    case Button::ProgramCamera:
        return m_pProgram;
    case Button::Close:
        break;
    }
    return m_pClose;
}

QString CProgrammerDlg::ProgramName() const {
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

int CProgrammerDlg::RunModal() {
    OnInitDialog();
    // A close request or a signal handled while the initialisation processed events has ended
    // the dialog already.
    if (!m_bEnded)
        exec();
    OnDestroy();
    PostNcDestroy();
    return DialogExitCode(m_dwResult, m_rules.InterruptSignal());
}

void CProgrammerDlg::LayOutControls() {
    const QFont font = DialogFont();
    setFont(font);
    const QFontMetrics metrics(font);
    const DialogBaseUnits units =
        BaseUnitsOfFont(metrics.horizontalAdvance(
                            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")),
                        metrics.height());
    const struct {
        int id;
        QWidget* widget;
    } controls[] = {{IDC_PACKET_PATH, m_pPath}, {IDC_PROGRESS, m_pProgress},
                    {IDC_STATUS_LINE, m_pLine}, {IDC_LOAD_PACKET, m_pLoad},
                    {IDC_PROGRAM, m_pProgram},  {IDC_CLOSE, m_pClose}};
    for (const auto& c : controls)
        c.widget->setGeometry(ToQRect(MapDialogRect(FindControl(c.id)->rect, units)));
    m_pPanelToggle->setGeometry(ToQRect(MapDialogRect(PANEL_TOGGLE, units)));
    const PixelRect client = MapDialogRect(DIALOG_CLIENT, units);
    const QRect path = m_pPath->geometry();
    const QRect load = m_pLoad->geometry();
    m_nMargin = path.x();
    m_nGap = load.x() - path.right() - 1;
    m_nButtonWidth = load.width();
    m_nBaseHeight = client.height;
    setMinimumWidth(client.width);
    setMaximumWidth(QWIDGETSIZE_MAX);
    resize(client.width, client.height);
    FitHeight();
}

void CProgrammerDlg::PlaceControls() {
    const int w = width();
    const int buttonX = std::max(m_nMargin, w - m_nMargin - m_nButtonWidth);
    const int left = std::max(1, buttonX - m_nGap - m_nMargin);
    for (QWidget* c : {static_cast<QWidget*>(m_pPath), static_cast<QWidget*>(m_pProgress),
                       static_cast<QWidget*>(m_pLine), static_cast<QWidget*>(m_pPanelToggle)}) {
        const QRect r = c->geometry();
        c->setGeometry(r.x(), r.y(), left, r.height());
    }
    for (QPushButton* b : {m_pLoad, m_pProgram, m_pClose}) {
        const QRect r = b->geometry();
        b->setGeometry(buttonX, r.y(), m_nButtonWidth, r.height());
    }
    // The step line shares the toggle's band, right of it.
    const QRect toggle = m_pPanelToggle->geometry();
    const int toggleWidth = std::min(left, m_pPanelToggle->sizeHint().width());
    m_pPanelToggle->setGeometry(toggle.x(), toggle.y(), toggleWidth, toggle.height());
    m_pStep->setGeometry(toggle.x() + toggleWidth + m_nGap, toggle.y(),
                         std::max(1, left - toggleWidth - m_nGap), toggle.height());
    const int inner = std::max(1, w - 2 * m_nMargin);
    const int hint = m_pHint->isVisibleTo(this) ? m_pHint->heightForWidth(inner) : 0;
    m_pHint->setGeometry(m_nMargin, m_nBaseHeight, inner, hint);
    m_pPanel->setGeometry(m_nMargin, m_nBaseHeight + (hint > 0 ? hint + m_nMargin : 0), inner,
                          m_bPanelOpen ? m_pPanel->WantedHeight() : 0);
}

void CProgrammerDlg::FitHeight() {
    const int inner = std::max(1, width() - 2 * m_nMargin);
    const int hint = m_pHint->isVisibleTo(this) ? m_pHint->heightForWidth(inner) + m_nMargin : 0;
    const int h =
        m_nBaseHeight + hint + (m_bPanelOpen ? m_pPanel->WantedHeight() + m_nMargin : 0);
    setFixedHeight(h);
    PlaceControls();
}

void CProgrammerDlg::OnStepReport(const ProgressEvent& event) {
    const std::uint32_t now = GetTickCount32();
    if (!m_bStepLineActive) {
        // Only an update has a plan; a verify run's steps are not counted.
        if (!BeginsAStep(event) || !m_rules.UpdateActive())
            return;
        std::vector<PlannedDevice> devices;
        bool preProgram = false;
        std::uint32_t rebootWait = 0;
        if (const CProgEngine* engine = m_manager.GetEngine()) {
            for (int i = 0; i < engine->GetDeviceCount(); ++i) {
                const DEVICE_DESC* d = engine->GetDevice(i);
                devices.push_back({engine->GetDeviceName(i), engine->GetDeviceFlags(i),
                                   d ? d->EraseTime : 0, engine->GetImageLen(i)});
            }
            preProgram = !engine->GetFx3ImagePath().empty();
            rebootWait = engine->GetTiming().RebootWait * 1000;
        }
        m_stepLine.Start(PlanUpdate(devices, preProgram, rebootWait), now);
        m_bStepLineActive = true;
        m_pStep->show();
    }
    const std::string device =
        event.camera ? std::string() : m_manager.GetDeviceName(static_cast<int>(event.device));
    m_stepLine.OnProgress(event, device, now);
    m_pStep->setText(Q(m_stepLine.Text(now)));
}

void CProgrammerDlg::EndStepLine() {
    m_bStepLineActive = false;
    m_pStep->hide();
    m_pStep->clear();
}

void CProgrammerDlg::ShowHint(const std::string& text) {
    m_pHint->setText(Q(text));
    m_pHint->setVisible(!text.empty());
    FitHeight();
}

void CProgrammerDlg::ShowLoadFailureHint(Result r) {
    if (r == RESULT_OK) {
        ShowHint(std::string());
        return;
    }
    LoadFailureFacts facts;
    if (m_usb) {
        if (const auto bus = m_usb())
            facts.cameras = static_cast<int>(bus->ListDevices().size());
    }
    if (const CProgEngine* engine = m_manager.GetEngine())
        facts.limit = engine->GetBrokenLimit();
    ShowHint(LoadFailureHint(r, facts));
}

void CProgrammerDlg::SetPanelOpen(bool open) {
    m_bPanelOpen = open;
    m_pPanelToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
    if (m_pPanelToggle->isChecked() != open)
        m_pPanelToggle->setChecked(open);
    m_pPanel->setVisible(open);
    FitHeight();
}

void CProgrammerDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    PlaceControls();
}

void CProgrammerDlg::ShowCameraAfterLoad(bool loaded) {
    m_pPanel->Show(DescribeCamera(m_manager.LastCameraSeen(),
                                  loaded ? m_manager.PacketVersions()
                                         : std::vector<PacketDeviceVersion>{}));
    FitHeight();
}

void CProgrammerDlg::ShowCameraAfterRun() {
    CameraReport report;
    if (!m_manager.GetCamera() || m_manager.GetCameraReport(report) != RESULT_OK)
        report = CameraReport{};
    m_pPanel->Show(DescribeCamera(report, m_manager.PacketVersions()));
    FitHeight();
}

void CProgrammerDlg::SetCaptionsAndWidths() {
    const QFontMetrics metrics(font());
    const int current = m_pLoad->width();
    const struct {
        QPushButton* button;
        std::uint32_t id;
    } captions[] = {
        {m_pLoad, IDS_LOAD_FIRMWARE}, {m_pProgram, IDS_PROGRAM_CAMERA}, {m_pClose, IDS_CLOSE}};
    int widths[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QString caption = Q(LoadString(captions[i].id));
        captions[i].button->setText(caption);
        widths[i] = metrics.horizontalAdvance(caption);
    }
    if (const auto w = CommonButtonWidth(current, widths)) {
        // The window grows by the difference; the status line keeps its width.
        m_nButtonWidth = *w;
        // (A larger minimum resizes the window at once: the target is taken first.)
        const int target = width() + (*w - current);
        setMinimumWidth(minimumWidth() + (*w - current));
        resize(target, height());
    }
    m_pPanelToggle->setText(QString::fromStdString(Translate("Camera and firmware")));
    // A window wider than the screen (a large font, a high scale factor) is narrowed to it:
    // the status line and the path give up the width, the buttons stay whole.
    if (const QScreen* s = screen()) {
        const int available = s->availableGeometry().width() - 2 * m_nMargin;
        if (available > 0 && minimumWidth() > available) {
            setMinimumWidth(std::max(available, 4 * m_nButtonWidth));
            resize(minimumWidth(), height());
        }
    }
    PlaceControls();
}

void CProgrammerDlg::OnInitDialog() {
    if (GetSettingsKeyPath().empty())
        SetSettingsKeyPath(std::string(SETTINGS_KEY_BASE) + "Public" + SETTINGS_KEY_SUFFIX);

    InitUiResources();
    setWindowIcon(QIcon(QStringLiteral(":/qir-programmer.svg")));
    LayOutControls();
    setWindowTitle(Q(DialogTitle()));
    SetCaptionsAndWidths();

    m_strLogFile = TempDirectory() / "qir.programmer.log";
    m_pLog = &m_session.StartLog(m_strLogFile, m_cmd.m_nLogBits);
    m_run->SetLog(m_pLog);
    m_program->SetLog(m_pLog);

    m_pProgram->setEnabled(false);
    ResetProgress(*m_pBar);

    if (WindowPositionPersists()) {
        m_pos = ReadWindowPosition();
        move(m_pos.left, m_pos.top);
    }
    // Read-only, not disabled: the path is read at full contrast and can be selected.
    m_pLine->SetNotify([this] { do_messages(); });
    // A text longer than the line (German) widens the window as far as the screen allows.
    m_pLine->SetTooNarrow([this](int needed) {
        const QScreen* s = screen();
        const int most = s ? s->availableGeometry().width() - 2 * m_nMargin : width();
        const int wanted = width() + (needed - m_pLine->width());
        if (wanted > width() && width() < most)
            resize(std::min(wanted, most), height());
    });
    SetPanelOpen(ReadCameraPanelOpen());

    // The load's pauses for the reader keep the window alive: it repaints and takes events.
    m_manager.SetPauseFunction([this](std::uint32_t ms) {
        const std::uint32_t start = GetTickCount32();
        for (std::uint32_t spent = 0; spent < ms; spent = TicksSince(start)) {
            do_messages();
            SleepTicks(std::min<std::uint32_t>(ms - spent, 10));
        }
        do_messages();
    });
    m_session.StartManager();

    // With a file named, the run starts from the event loop, so the window is shown first. A
    // file opened from the desktop is loaded the same way, and the window stays.
    if (m_run->Announce(m_cmd))
        QMetaObject::invokeMethod(
            this, [this] { OnLoadPacketFileMessage(); }, Qt::QueuedConnection);
    else if (!m_cmd.m_strOpenFile.empty())
        QMetaObject::invokeMethod(
            this, [this] { OpenPacketFile(QString::fromStdString(m_cmd.m_strOpenFile)); },
            Qt::QueuedConnection);
    m_bInitialised = true;
}

namespace {

// Writes one pump entry per event delivered while do_messages runs (only when the log mask asks
// for pump entries: it sees every event of the application).
class PumpLog final : public QObject {
public:
    explicit PumpLog(CProgLog& log) : m_log(log) {}
    bool eventFilter(QObject*, QEvent*) override {
        m_log.Write(LOG_PUMP, "do_messages loops %d", m_loops++);
        return false;
    }

private:
    CProgLog& m_log;
    int m_loops = 0;
};

} // namespace

void CProgrammerDlg::do_messages() {
    // Never waits: only what is pending now is processed.
    if (m_pLog->GetLogBits() & LOG_PUMP) {
        PumpLog pumpLog(*m_pLog);
        QCoreApplication::instance()->installEventFilter(&pumpLog);
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCoreApplication::instance()->removeEventFilter(&pumpLog);
        return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void CProgrammerDlg::OnLoadPacket() {
    // The file dialog runs its own event loop: a close meanwhile waits for the load.
    m_rules.BeginOperation();
    const QString path =
        m_chooser ? m_chooser()
                  : QFileDialog::getOpenFileName(nullptr, QString(), ReadLastPacketFolder(),
                                                 QStringLiteral(" (*.ppg);;") + AllFilesFilter());
    if (!path.isEmpty())
        LoadPacket(path);
    m_rules.EndOperation();
    CloseIfDue();
}

void CProgrammerDlg::OpenPacketFile(const QString& path) {
    m_rules.BeginOperation();
    m_pLine->PrintText(std::string(LoadString(IDS_START_LOADING)) + path.toStdString());
    LoadPacket(path);
    m_rules.EndOperation();
    CloseIfDue();
}

bool CProgrammerDlg::ChooseCameraIfSeveral() {
    if (!m_chosenPort.empty() || !m_portFactory || !m_usb)
        return true;
    const auto bus = m_usb();
    if (!bus)
        return true;
    // One camera is simply the camera: it is not opened for a look before its load.
    const std::vector<UsbDeviceInfo> devices = bus->ListDevices();
    if (std::none_of(devices.begin(), devices.end(),
                     [&devices](const UsbDeviceInfo& d) { return d.port != devices[0].port; }))
        return true;
    const std::vector<CameraChoice> cameras = CamerasToChooseFrom(devices, m_portFactory);
    const std::optional<std::string> port =
        m_cameraChooser ? m_cameraChooser(cameras) : ChooseCamera(this, cameras);
    if (!port)
        return false;
    m_chosenPort = *port;
    m_pLog->Write(LOG_INFO, "Camera chosen on port %s", m_chosenPort.c_str());
    // Every camera object from now on, and the failure hints, see this port only.
    m_usb = [factory = m_portFactory, chosen = m_chosenPort] { return factory(chosen); };
    m_manager.SetUsbPlatformFactory(m_usb);
    return true;
}

void CProgrammerDlg::LoadPacket(const QString& path) {
    if (!ChooseCameraIfSeveral())
        return;
    WriteLastPacketFolder(QFileInfo(path).absolutePath());
    ShowHint(std::string());
    const Result r = m_run->LoadPacketFile(std::filesystem::path(path.toStdString()));
    ShowCameraAfterLoad(r == RESULT_OK);
    ShowLoadFailureHint(r);
}

void CProgrammerDlg::OnProgramCamera() {
    ShowHint(std::string());
    const Result r = m_program->Run();
    EndStepLine();
    if (r != RESULT_OK)
        ShowHint(m_steps.FailureDetails(r, true));
    // The update is over: a "cannot be closed" box has nothing left to say.
    if (m_nonBlockingBox)
        m_nonBlockingBox->close();
    ShowCameraAfterRun();
    CloseIfDue();
}

void CProgrammerDlg::OnLoadPacketFileMessage() {
    m_rules.BeginOperation();
    const RunOutcome outcome = m_run->Run(m_cmd);
    m_rules.EndOperation();
    EndStepLine();
    if (!outcome.ran) {
        // Nothing to load (the name was only quotes): the dialog stays open.
        m_dwResult = 0;
        CloseIfDue();
        return;
    }
    m_dwResult = outcome.result;
    if (outcome.loaded && (m_cmd.m_nCmdFlags & CMD_FLAG_PROGRAM))
        ShowCameraAfterRun();
    else
        ShowCameraAfterLoad(outcome.loaded);
    if (!outcome.loaded)
        ShowLoadFailureHint(outcome.result);
    else if (!outcome.details.empty())
        ShowHint(outcome.details);
    if (m_nonBlockingBox)
        m_nonBlockingBox->close();
    // -F without -P or -V has no final text of its own: the load's outcome is shown instead.
    std::string text = !outcome.text.empty() ? outcome.text
                       : outcome.loaded
                           ? LoadSucceededText().substr(0, LoadSucceededText().find('\n'))
                           : LoadFailedText(outcome.result);
    // A failed load's box says its cause too (an update's text has its details already).
    if (!outcome.loaded && !m_pHint->isHidden())
        text += "\n\n" + m_pHint->text().toStdString();
    if (m_cmd.m_bCmdMessageBox && m_rules.InterruptSignal() == 0)
        ShowBox(Q(text), QMessageBox::Ok);
    EndDialog();
    m_pLoad->setEnabled(true);
}

bool CProgrammerDlg::OnClose() {
    if (m_bEnded)
        return true;
    switch (m_rules.OnCloseRequest()) {
    case CloseAction::Refuse:
        m_pLog->WriteText(LOG_INFO, "OnClose: return because firmware update active");
        ShowNonBlockingBox(Q(LoadString(IDS_CANNOT_CLOSE)));
        return false;
    case CloseAction::Defer:
        m_pLog->WriteText(LOG_INFO, "OnClose: close deferred until the packet load has ended");
        return false;
    case CloseAction::Close:
        break;
    }
    EndDialog();
    return true;
}

void CProgrammerDlg::OnOK() {
    m_pLog->WriteText(LOG_INFO, "OnOK: call OnClose");
    OnClose();
}

void CProgrammerDlg::OnInterrupt(int signo) {
    m_pLog->Write(LOG_INFO, "OnSignal: signal %d", signo);
    // Nobody is there to answer a question that waits.
    if (m_waitingBox)
        m_waitingBox->reject();
    switch (m_rules.OnInterrupt(signo)) {
    case CloseAction::Close:
        EndDialog();
        break;
    case CloseAction::Defer:
    case CloseAction::Refuse:
        m_pLog->WriteText(LOG_INFO, m_rules.UpdateActive()
                                        ? "OnSignal: held until the firmware update has ended"
                                        : "OnSignal: deferred until the packet load has ended");
        break;
    }
}

void CProgrammerDlg::CloseIfDue() {
    if (m_rules.CloseDue())
        EndDialog();
}

void CProgrammerDlg::EndDialog() {
    if (m_bEnded)
        return;
    m_bEnded = true;
    QDialog::done(QDialog::Rejected);
}

void CProgrammerDlg::closeEvent(QCloseEvent* event) {
    if (OnClose())
        event->accept();
    else
        event->ignore();
}

void CProgrammerDlg::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        OnClose();
        return;
    }
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        OnOK();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProgrammerDlg::reject() {
    OnClose();
}

void CProgrammerDlg::accept() {
    OnOK();
}

void CProgrammerDlg::moveEvent(QMoveEvent* event) {
    // The frame's corner: move() places the window by it, so it reopens where it was.
    m_pos = WindowPos{pos().x(), pos().y()};
    QDialog::moveEvent(event);
}

void CProgrammerDlg::OnDestroy() {
    m_pLog->WriteText(LOG_INFO, "OnDestroy: ");
}

void CProgrammerDlg::PostNcDestroy() {
    m_pLog->WriteText(LOG_TRACE, "PostNcDestroy: close log");
    m_session.EndLog();
}

void CProgrammerDlg::ShowNonBlockingBox(const QString& text) {
    if (m_nonBlockingBox) {
        m_nonBlockingBox->raise();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, ProgramName(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    m_nonBlockingBox = box;
    box->open();
}

int CProgrammerDlg::ShowBox(const QString& text, int buttons) {
    QMessageBox box(QMessageBox::Warning, ProgramName(), text,
                    static_cast<QMessageBox::StandardButtons>(buttons), this);
    m_waitingBox = &box;
    const int answer = box.exec();
    m_waitingBox = nullptr;
    return answer;
}

void CProgrammerDlg::EnableButton(Button button, bool on) {
    ButtonWidget(button)->setEnabled(on);
}

void CProgrammerDlg::EnableSystemClose(bool on) {
    m_rules.EnableSystemClose(on);
}

void CProgrammerDlg::ShowPacketPath(const std::string& path) {
    m_pPath->setText(Q(path));
}

void CProgrammerDlg::FocusButton(Button button) {
    ButtonWidget(button)->setFocus();
}

void CProgrammerDlg::SetStatusColour(StatusColour colour) {
    m_pLine->SetBackColor(StatusBackColour(colour));
}

void CProgrammerDlg::SetTitle(const std::string& title) {
    setWindowTitle(Q(title));
}

bool CProgrammerDlg::AskOkCancel(const std::string& text) {
    return ShowBox(Q(text), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void CProgrammerDlg::SetStatusNotify(bool on) {
    m_pLine->SetNotifyEnabled(on);
}

void CProgrammerDlg::PostClose() {
    QMetaObject::invokeMethod(
        this, [this] { OnClose(); }, Qt::QueuedConnection);
}

} // namespace qir
