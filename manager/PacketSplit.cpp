// SplitPacketFile: cuts a combined packet into the packet of the devices behind the USB
// controller and the FX3 packet, checks the FX3 controller's boot image, loads both packets,
// and keeps that image aside as a file for the pre-programming of the next update process.
#include "manager/ProgManager.h"

#include "core/InputFile.h"
#include "core/ProgLog.h"
#include "core/StringTable.h"
#include "engine/ProgEngine.h"
#include "manager/Fx3PacketImage.h"
#include "packet/CombinedPacket.h"
#include "packet/FirmwareVersion.h"
#include "packet/PacketConstants.h"
#include "packet/PacketIdentity.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>

namespace qir {

namespace {

// Writes bytes to a new file (replacing an earlier one): 0, ERR_FILE_OPEN or ERR_FILE_WRITE.
Result WritePiece(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  CProgLog& log) {
    std::FILE* raw = std::fopen(path.c_str(), "wb");
    if (raw == nullptr) {
        log.Write(LOG_ERROR, "SplitPacketFile cannot open file to write");
        return ERR_FILE_OPEN;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), raw) == bytes.size();
    const bool closed = std::fclose(raw) == 0;
    return written && closed ? RESULT_OK : ERR_FILE_WRITE;
}

// The FX3 image is checked before the FX3 packet's load opens the camera.
Result CheckFx3Image(const std::filesystem::path& fx3Packet, CProgLog& log) {
    const std::optional<std::string> fault = Fx3PacketImageFault(fx3Packet);
    if (!fault)
        return RESULT_OK;
    log.Write(LOG_ERROR, "SplitPacketFile FX3 boot image refused: %s", fault->c_str());
    return ERR_FX3_IMAGE_REFUSED;
}

void RemoveFile(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

} // namespace

Result CProgManager::SplitPacketFile(const std::filesystem::path& path) {
    // The temporary files live in the manager's private directory, made on first use.
    if (!m_tempDir.Create()) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile cannot create temporary directory");
        return ERR_FILE_OPEN;
    }
    const std::filesystem::path imageName = m_tempDir.Path() / FX3_IMAGE_FILE_NAME;
    const std::filesystem::path fx3Packet = m_tempDir.Path() / FX3_PACKET_FILE_NAME;
    const std::filesystem::path othersPacket = m_tempDir.Path() / OTHERS_PACKET_FILE_NAME;
    m_strPreProgImage = imageName;
    m_fx3PacketDevice.reset();
    m_pLog->Write(LOG_INFO, "SplitPacketFile Tempfilename is %s", imageName.c_str());

    // Steps up to the reading of the whole file return at once, leaving every temporary
    // file and the image name as they are.
    InputFile file(path);
    if (!file.IsOpen()) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile open file %s failed", path.c_str());
        return ERR_FILE_OPEN;
    }
    std::istream& in = file.Stream();
    std::uint8_t head[PACKET_HEADER_READ_SIZE];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile read file failed");
        return ERR_FILE_READ;
    }
    const PacketIdentity id = IdentifyPacket(head);
    if (id.Status != RESULT_OK || id.Version < 200) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile unknown format found");
        return ERR_PACKET_FORMAT;
    }
    m_pLog->Write(LOG_INFO, "SplitPacketFile file with format version 2.0");

    // The whole file is read into memory and copied into two temporary files: a file larger
    // than two packets can be is refused first.
    const std::uint64_t length = file.Size();
    if (length > MAX_COMBINED_PACKET_FILE_SIZE) {
        m_pLog->Write(LOG_ERROR,
                      "SplitPacketFile file too large: %llu bytes, a combined packet has at "
                      "most %llu",
                      static_cast<unsigned long long>(length),
                      static_cast<unsigned long long>(MAX_COMBINED_PACKET_FILE_SIZE));
        Out().Print("%s\n", std::string(LoadString(IDS_ERR_FILE_TOO_LARGE)).c_str());
        return ERR_PACKET_FORMAT;
    }
    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length]);
    if (!buffer) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile cannot allocate buffer");
        return ERR_NO_MEMORY;
    }
    if (!in.seekg(0, std::ios::beg) ||
        !in.read(reinterpret_cast<char*>(buffer.get()), static_cast<std::streamsize>(length))) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile read file failed");
        return ERR_FILE_READ;
    }
    file.Close();

    const std::span<const std::uint8_t> bytes(buffer.get(), length);
    Result result = RESULT_OK;
    const std::uint64_t x = FindSecondPacket(bytes);
    if (x == 0) {
        m_pLog->Write(LOG_ERROR, "SplitPacketFile cannot find second file");
        result = ERR_PACKET_FORMAT;
    } else {
        const Result others = WritePiece(othersPacket, bytes.first(x), *m_pLog);
        const Result fx3 = WritePiece(fx3Packet, bytes.subspan(x), *m_pLog);
        result = fx3 != RESULT_OK ? fx3 : others;
    }
    buffer.reset();

    m_foundState = CameraState::Unknown;
    // The FX3 image is checked before anything touches the camera.
    if (result == RESULT_OK)
        result = CheckFx3Image(fx3Packet, *m_pLog);
    if (result == RESULT_OK)
        result = StartFromRomBootLoader(fx3Packet, imageName);
    if (result == RESULT_OK)
        result = LoadPacket(fx3Packet);
    // What the FX3 reports once it runs the packet's firmware: its version at its position.
    FirmwareVersion fx3Version;
    const DEVICE_DESC* fx3Device = m_pEngine->GetDevice(0);
    const std::uint32_t fx3DevNum = fx3Device ? fx3Device->DevNum : 0;
    const std::string fx3Name = m_pEngine->GetDeviceName(0);
    if (result == RESULT_OK)
        result = m_pEngine->GetPacketFW(0, fx3Version);
    if (result == RESULT_OK)
        result = m_pEngine->WriteDeviceImage(0, imageName);
    if (result == RESULT_OK)
        result = LoadPacket(othersPacket);
    if (result == RESULT_OK) {
        m_pEngine->SetFx3ImagePath(imageName);
        m_pEngine->SetFx3Firmware(fx3DevNum, fx3Version);
        m_fx3PacketDevice = PacketDeviceVersion{fx3Name, fx3DevNum, fx3Version, true};
    }

    if (result != RESULT_OK) {
        RemoveFile(imageName);
        m_strPreProgImage.clear();
    }
    RemoveFile(fx3Packet);
    RemoveFile(othersPacket);
    return result;
}

} // namespace qir
