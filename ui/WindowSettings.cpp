/*
 * Reads and writes the window position, the last packet folder and the camera panel state in a
 * QSettings store named by the organisation and application taken from the settings key path. Each
 * call opens its own QSettings and works inside SETTINGS_GROUP, and every write syncs at once.
 * With no organisation, reads give defaults and writes do nothing. Stored coordinates count only
 * as integers within 32-bit range or as strings ParseStoredCoordinate accepts, and the position
 * read back is bounded to the virtual desktop.
 */
#include "ui/WindowSettings.h"

#include "core/StringTable.h"
#include "manager/SettingsKeyPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

#include <limits>
#include <memory>

namespace qir {

namespace {

std::unique_ptr<QSettings> OpenSettings() {
    const SettingsOwner owner = SettingsOwnerOfKeyPath(GetSettingsKeyPath());
    if (owner.organisation.empty())
        return nullptr;
    return std::make_unique<QSettings>(
        QString::fromUtf8(owner.organisation.data(),
                          static_cast<qsizetype>(owner.organisation.size())),
        QString::fromUtf8(owner.application.data(),
                          static_cast<qsizetype>(owner.application.size())));
}

// A stored integer; any other kind of value counts as missing.
std::optional<std::int32_t> StoredCoordinate(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
        return value.toInt();
    case QMetaType::UInt:
    // Wider integer types are range-checked: 3000000000 stored as a 64-bit value counts as missing
    // rather than wrapping.
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        if (!ok || v < std::numeric_limits<std::int32_t>::min() ||
            v > std::numeric_limits<std::int32_t>::max())
            return std::nullopt;
        return static_cast<std::int32_t>(v);
    }
    case QMetaType::QString:
        // Text values are trimmed before parsing, so surrounding blanks do not make them missing.
        return ParseStoredCoordinate(value.toString().trimmed().toStdString());
    default:
        return std::nullopt;
    }
}

VirtualDesktop Desktop() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the default VirtualDesktop is what BoundedWindowPosition receives.
    if (!screen)
        return VirtualDesktop{};
    const QRect all = screen->virtualGeometry();
    return VirtualDesktop{all.x(), all.y(), all.width(), all.height()};
}

} // namespace

bool WindowPositionPersists() {
    // Any platform whose name starts with wayland counts as not keeping the position.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

WindowPos ReadWindowPosition() {
    const auto settings = OpenSettings();
    if (!settings)
        return WindowPos{};
    // First start: the settings file is made, empty; the values follow at the end of the run.
    const QString file = settings->fileName();
    if (!QFileInfo::exists(file)) {
        // The folder is made first so the empty file can be created in it; a failed open is
        // ignored.
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile create(file);
        if (create.open(QIODevice::WriteOnly))
            create.close();
    }
    settings->beginGroup(SETTINGS_GROUP);
    const auto left = StoredCoordinate(settings->value(SETTINGS_WIN_LEFT));
    const auto top = StoredCoordinate(settings->value(SETTINGS_WIN_TOP));
    settings->endGroup();
    return BoundedWindowPosition(left, top, Desktop());
}

namespace {

QVariant ReadValue(const char* key) {
    const auto settings = OpenSettings();
    if (!settings)
        return {};
    settings->beginGroup(SETTINGS_GROUP);
    QVariant value = settings->value(QLatin1String(key));
    settings->endGroup();
    return value;
}

void WriteValue(const char* key, const QVariant& value) {
    const auto settings = OpenSettings();
    if (!settings)
        return;
    settings->beginGroup(SETTINGS_GROUP);
    settings->setValue(QLatin1String(key), value);
    settings->endGroup();
    settings->sync();
}

} // namespace

QString ReadLastPacketFolder() {
    const QString folder = ReadValue("LastPacketFolder").toString();
    // A stored folder that is no longer a directory reads as empty.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void WriteLastPacketFolder(const QString& folder) {
    WriteValue("LastPacketFolder", folder);
}

bool ReadCameraPanelOpen() {
    // Any value other than the exact text open, a missing one included, reads as closed.
    return ReadValue("CameraPanel").toString() == QLatin1String("open");
}

void WriteCameraPanelOpen(bool open) {
    WriteValue("CameraPanel", open ? QStringLiteral("open") : QStringLiteral("closed"));
}

QString AllFilesFilter() {
    return QString::fromStdString(Translate("All files (*)"));
}

void WriteWindowPosition(const WindowPos& pos) {
    const auto settings = OpenSettings();
    if (!settings)
        return;
    settings->beginGroup(SETTINGS_GROUP);
    settings->setValue(SETTINGS_WIN_LEFT, pos.left);
    settings->setValue(SETTINGS_WIN_TOP, pos.top);
    settings->endGroup();
    settings->sync();
}

} // namespace qir
