/*
 * Shows a modal list of the given cameras and returns the port of the one the user picks, or
 * nothing when the dialog is cancelled. Each row shows a camera's text and maps back to the camera
 * at the same index.
 */
#include "ui/CameraChooser.h"

#include "core/StringTable.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace qir {

std::optional<std::string> ChooseCamera(QWidget* parent, const std::vector<CameraChoice>& cameras) {
    QDialog box(parent);
    box.setObjectName(QStringLiteral("CameraChooser"));
    box.setWindowTitle(QString::fromStdString(Translate("Choose the camera")));
    // Every widget is parented to the stack-allocated dialog and is deleted with it when the
    // function returns.
    auto* layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(
        QString::fromStdString(Translate("More than one camera is connected. Update this one:")),
        &box));
    auto* list = new QListWidget(&box);
    for (const CameraChoice& c : cameras)
        list->addItem(QString::fromStdString(c.text));
    // Preselects the first camera so that OK works without a click. With no cameras the row stays
    // -1, and the check below returns nothing.
    list->setCurrentRow(0);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    // A double-click on a row accepts the dialog with that row selected.
    QObject::connect(list, &QListWidget::itemDoubleClicked, &box, &QDialog::accept);
    layout->addWidget(buttons);
    if (box.exec() != QDialog::Accepted || list->currentRow() < 0)
        return std::nullopt;
    return cameras[static_cast<std::size_t>(list->currentRow())].port;
}

} // namespace qir
