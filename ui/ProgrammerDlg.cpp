#include "ui/ProgrammerDlg.h"

#include "core/StringTable.h"
#include "front/DialogLayout.h"
#include "front/OutcomeTexts.h"
#include "manager/SettingsKeyPath.h"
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
#include <QLineEdit>
#include <QMessageBox>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>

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

// The template's font where it exists, else the desktop's default font at the same size.
QFont DialogFont() {
    if (QFontDatabase::families().contains(QLatin1String(DIALOG_FONT_FACE)))
        return QFont(QLatin1String(DIALOG_FONT_FACE), DIALOG_FONT_POINTS);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(DIALOG_FONT_POINTS);
    return font;
}

QRect ToQRect(const PixelRect& r) {
    return QRect(r.x, r.y, r.width, r.height);
}

} // namespace

CProgrammerDlg::CProgrammerDlg(CommandLine cmd, UsbPlatformFactory usb, QWidget* parent)
    : QDialog(parent), m_cmd(std::move(cmd)) {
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

    m_pBar = std::make_unique<ProgressBarCtrl>(*m_pProgress);
    m_presenter =
        std::make_unique<ProgressPresenter>(*m_pLine, *m_pBar, [this](std::uint32_t devId) {
            return m_manager.GetDeviceName(static_cast<int>(devId));
        });
    m_presenter->SetMessagePump([this] { do_messages(); });
    m_run =
        std::make_unique<UnattendedRun>(m_steps, *m_pLine, *m_pBar, static_cast<RunWindow&>(*this));
    m_program = std::make_unique<ProgramCameraCommand>(
        m_steps, *m_pLine, *m_pBar, static_cast<DialogWindow&>(*this), *m_run, m_rules);
    m_manager.SetUsbPlatformFactory(std::move(usb));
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
    const PixelRect client = MapDialogRect(DIALOG_CLIENT, units);
    setFixedSize(client.width, client.height);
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
        for (const auto& c : captions) {
            const QRect r = c.button->geometry();
            c.button->setGeometry(r.x(), r.y(), *w, r.height());
        }
        setFixedSize(width() + (*w - current), height());
    }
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
    m_pLog = std::make_unique<CProgLog>(m_strLogFile);
    if (m_cmd.m_nLogBits != 0)
        m_pLog->SetLogBits(m_cmd.m_nLogBits);
    m_manager.SetLog(m_pLog.get());
    m_presenter->SetLog(m_pLog.get());
    m_run->SetLog(m_pLog.get());
    m_program->SetLog(m_pLog.get());

    m_pProgram->setEnabled(false);
    ResetProgress(*m_pBar);

    if (WindowPositionPersists()) {
        m_pos = ReadWindowPosition();
        move(m_pos.left, m_pos.top);
    }
    m_pPath->setEnabled(false);
    m_pLine->SetNotify([this] { do_messages(); });

    m_manager.SetTextOut(m_pLine);
    m_manager.Init();
    m_manager.SetProgressCallback(m_presenter.get(), &ProgressPresenter::Receive);

    // With a file named, the run starts from the event loop, so the window is shown first.
    if (m_run->Announce(m_cmd))
        QMetaObject::invokeMethod(
            this, [this] { OnLoadPacketFileMessage(); }, Qt::QueuedConnection);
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
    if (m_pLog && (m_pLog->GetLogBits() & LOG_PUMP)) {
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
    const QString path = m_chooser ? m_chooser()
                                   : QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                                                  QStringLiteral(" (*.ppg)"));
    if (!path.isEmpty())
        m_run->LoadPacketFile(std::filesystem::path(path.toStdString()));
    m_rules.EndOperation();
    CloseIfDue();
}

void CProgrammerDlg::OnProgramCamera() {
    m_program->Run();
    CloseIfDue();
}

void CProgrammerDlg::OnLoadPacketFileMessage() {
    m_rules.BeginOperation();
    const RunOutcome outcome = m_run->Run(m_cmd);
    m_rules.EndOperation();
    if (!outcome.ran) {
        // Nothing to load (the name was only quotes): the dialog stays open.
        m_dwResult = 0;
        CloseIfDue();
        return;
    }
    m_dwResult = outcome.result;
    if (m_cmd.m_bCmdMessageBox && m_rules.InterruptSignal() == 0)
        ShowBox(Q(outcome.text), QMessageBox::Ok);
    EndDialog();
    m_pLoad->setEnabled(true);
}

bool CProgrammerDlg::OnClose() {
    if (m_bEnded)
        return true;
    switch (m_rules.OnCloseRequest()) {
    case CloseAction::Refuse:
        if (m_pLog)
            m_pLog->WriteText(LOG_INFO, "OnClose: return because firmware update active");
        ShowNonBlockingBox(Q(LoadString(IDS_CANNOT_CLOSE)));
        return false;
    case CloseAction::Defer:
        if (m_pLog)
            m_pLog->WriteText(LOG_INFO, "OnClose: close deferred until the packet load has ended");
        return false;
    case CloseAction::Close:
        break;
    }
    EndDialog();
    return true;
}

void CProgrammerDlg::OnOK() {
    if (m_pLog)
        m_pLog->WriteText(LOG_INFO, "OnOK: call OnClose");
    OnClose();
}

void CProgrammerDlg::OnInterrupt(int signo) {
    if (m_pLog)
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
        if (m_pLog)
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
    if (m_pLog)
        m_pLog->WriteText(LOG_INFO, "OnDestroy: ");
}

void CProgrammerDlg::PostNcDestroy() {
    m_manager.SetLog(nullptr);
    m_presenter->SetLog(nullptr);
    m_run->SetLog(nullptr);
    m_program->SetLog(nullptr);
    if (m_pLog) {
        m_pLog->WriteText(LOG_TRACE, "PostNcDestroy: close log");
        m_pLog.reset();
    }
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
