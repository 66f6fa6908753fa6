/*
 * Fills the camera panel with a selectable plain-text camera line and a four-column table of
 * devices. The constructor builds both widgets and starts empty through ShowNothing. Show replaces
 * everything from a CameraPanelContent and hides the table when there are no rows. WantedHeight
 * gives the height the dialog reserves, which fits every row because the table never scrolls.
 */
#include "ui/CameraPanel.h"

#include "core/Format.h"
#include "core/StringTable.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace qir {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

CameraPanel::CameraPanel(QWidget* parent) : QWidget(parent) {
    m_camera = new QLabel(this);
    m_camera->setTextFormat(Qt::PlainText);
    m_camera->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_table = new QTableWidget(0, 4, this);
    // The last header is the same string-table text as the Program Camera button's caption, read
    // as UTF-8.
    m_table->setHorizontalHeaderLabels(
        {Q(Translate("Device")), Q(Translate("Installed")), Q(Translate("Packet")),
         QString::fromUtf8(LoadString(IDS_PROGRAM_CAMERA).data(),
                           static_cast<qsizetype>(LoadString(IDS_PROGRAM_CAMERA).size()))});
    m_table->verticalHeader()->setVisible(false);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    // With both scroll bars off, the dialog has to give the panel WantedHeight so that no row is
    // cut off.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_camera);
    layout->addWidget(m_table);
    ShowNothing();
}

void CameraPanel::ShowNothing() {
    m_camera->setText(Q(Translate("No camera read yet: load a packet file.")));
    m_table->setRowCount(0);
    m_table->hide();
}

void CameraPanel::Show(const CameraPanelContent& content) {
    // Without a known camera the table is emptied and hidden, so WantedHeight counts only the
    // line.
    if (!content.cameraKnown) {
        m_camera->setText(Q(Translate("No camera answered.")));
        m_table->setRowCount(0);
        m_table->hide();
        return;
    }
    m_camera->setText(Q(FillIn(Translate("Camera {1}, serial number {2}, running its {3}"),
                               {content.name, content.serial, StateText(content.state)})));
    m_table->setRowCount(static_cast<int>(content.rows.size()));
    // An empty row list hides the table, so the panel shrinks to the camera line alone.
    m_table->setVisible(!content.rows.empty());
    for (int r = 0; r < static_cast<int>(content.rows.size()); ++r) {
        const CameraPanelRow& row = content.rows[static_cast<std::size_t>(r)];
        const QString cells[] = {Q(row.device), Q(row.installed), Q(row.packet),
                                 Q(ActionText(row.action))};
        // setItem replaces any item left from an earlier Show in the same cell.
        for (int c = 0; c < 4; ++c)
            m_table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

int CameraPanel::WantedHeight() const {
    if (m_table->isHidden())
        return m_camera->sizeHint().height();
    const int rows = m_table->rowCount();
    const int rowHeight = m_table->verticalHeader()->defaultSectionSize();
    // For example, 3 rows of 30 px, a 25 px header and a 1 px frame give 25 + 90 + 2 = 117.
    const int table = m_table->horizontalHeader()->sizeHint().height() + rows * rowHeight +
                      2 * m_table->frameWidth();
    return m_camera->sizeHint().height() + layout()->spacing() + table;
}

QString CameraPanel::CameraLine() const {
    return m_camera->text();
}

} // namespace qir
