#pragma once
// The camera panel below the dialog's controls: the attached camera and, for each device of the
// loaded packet, the installed version, the packet's version and what Program Camera will do.
// It only shows what it is given (CameraPanelContent); the dialog fills it after a load, an
// update and a verify.

#include "front/dialog/CameraPanelContent.h"

#include <QWidget>

class QLabel;
class QTableWidget;

namespace qir {

class CameraPanel final : public QWidget {
    Q_OBJECT
public:
    explicit CameraPanel(QWidget* parent = nullptr);

    void Show(const CameraPanelContent& content);
    // Nothing known yet: before the first load.
    void ShowNothing();
    // The height that shows the camera line and every row.
    int WantedHeight() const;

    // For tests and the screenshots: the camera line and the table's cells.
    QString CameraLine() const;
    QTableWidget* Table() const { return m_table; }

private:
    QLabel* m_camera = nullptr;
    QTableWidget* m_table = nullptr;
};

} // namespace qir
