/*
 * Keeps the built-in English texts by id and resolves an id to the text shown to the user. A
 * replacement set at start comes first, then the gettext catalogue once it is bound, then the
 * English text. The replacement map and the catalogue flag are shared by the whole process and are
 * changed only by SetTranslation, UseCatalogue and ClearTranslations. Translate applies the same
 * catalogue step to English texts outside the table.
 */
#include "core/StringTable.h"

#include <atomic>
#include <libintl.h>
#include <map>

namespace qir {
namespace {

// The text views string literals, so data() points at a zero-terminated string, which dgettext
// needs.
struct Entry {
    std::uint32_t id;
    std::string_view text;
};

// Every entry has a non-empty text, so an empty result from BuiltIn always means an unknown id;
// LoadString and SetTranslation both rely on this. BuiltIn returns the first match, so a duplicate
// id would hide later entries.
constexpr Entry kTexts[] = {
    {101, "Firmware Upgrade qir.lumen USB3  "},
    {102, "Load Firmware"},
    {103, "Program Camera"},
    {104, "Close"},
    {1000, "< Select firmware packet file with  \""},
    {1001, "\"  Button >"},
    {1002, "Start loading firmware packet file: "},
    {1003, "Application cannot be closed while firmware update active"},
    {1004, "Close Application after current device-task is done ?"},
    {1005, "Application will close after current task is done"},
    {1006, "QIR Camera Firmware Update succeeded\n  Close Application ?"},
    {1007, "QIR Camera Firmware Update failed. "},
    {1008, "Firmware packet file loaded successfully.\n< Program new firmware with  \""},
    {1009, "Loading firmware packet failed. "},
    {1010, "Camera reboot "},
    {1011, "Camera reconnect "},
    {1012, "Wait for Camera Update Process "},
    {1013, "Camera Update Process done in "},
    {1014, "Wait for Camera Reconnection ... "},
    {1015, "Camera Reconnection done in "},
    {1016, " read"},
    {1017, " read done in"},
    {1018, " download"},
    {1019, " download done in"},
    {1020, " verify"},
    {1021, " verify done in"},
    {1022, " erase"},
    {1023, " erase done in "},
    {1024, "Device "},
    {1025, "!!! Do not disconnect or switch off camera !!!"},
    {1026, "Validate Firmware packet file "},
    {1031, "Camera "},
    {1032, "currently in "},
    {1033, "Bootloader"},
    {1034, "Application"},
    {1035, "not available "},
    {1036, "qir.unknown "},
    {1037, "Devices in Camera:"},
    {1040, "failed"},
    {1041, "done"},
    {1045, "Start Update Process for "},
    {1046, " devices"},
    {1047, "Update Process done"},
    {1048, "Start Verify of "},
    {1049, "Firmware of device "},
    {1050, " is up-to-date"},
    {1051, " differs from firmware in package"},
    {1052, "Firmware update of "},
    {1053, " devices is necessary"},
    {1057, "Validate camera type and revisions ... "},
    {1058, "Load Firmware Data for device "},
    {1059, " FW-Version  "},
    {1060, "Preprogram Process started"},
    {1061, "Preprogram Process done"},
    {1062, "The camera runs its FX3 ROM boot loader: the FX3 firmware of the packet is loaded into "
           "its RAM first"},
    {1063, "The camera runs its boot loader: an earlier update did not finish. Program Camera "
           "finishes it."},
    {1064, "The camera ran its FX3 ROM boot loader: an earlier update did not finish, or the FX3 "
           "has no firmware in its flash. Program Camera finishes the update."},
    {1065, "FX3 ROM boot loader"},
    {1066, "Failed: "},
    {1067, " of device "},
    {1068, "erasing"},
    {1069, "programming"},
    {1070, "reading back"},
    {1071, "verifying"},
    {1072, "loading the FX3 firmware"},
    {1073, "restarting the camera"},
    {1074, "reconnecting the camera"},
    {1075, "The camera was lost."},
    {1076, "Reconnect the camera and press Program Camera again."},
    {1077, "Press Program Camera again."},
    {1078, "Reconnect the camera and run the same command again."},
    {1079, "Run the same command again."},
    {6000, " Cannot open camera interface"},
    {6001, " Wrong camera connected"},
    {6002, " read failed"},
    {6003, " download failed"},
    {6004, " verify failed at offset "},
    {6005, " erase failed"},
    {6006, " verify checksum failed"},
    {6009, " Update Process failed with error "},
    {6010, " Error getting Device description from firmware packet file"},
    {6012, " Error File read/write "},
    {6013, " Error Camera version check"},
    {6014, " Wrong File version"},
    {6015, " Wrong File checksum"},
    {6016, " Unknown File format"},
    {6020, " Preprogram Process failed"},
    {6021, "The file is larger than a firmware packet can be"},
};

// The gettext catalogue is consulted once UseCatalogue has bound it; -T1 and ClearTranslations
// switch it off again.
std::atomic<bool> g_useCatalogue{false};

// Translations are installed at start, before any other thread runs.
std::map<std::uint32_t, std::string>& Translations() {
    // A function-local static is built on first use, so it exists before any caller touches it. It
    // has no lock; readers on other threads rely on all writes being done at start.
    static std::map<std::uint32_t, std::string> translations;
    return translations;
}

std::string_view BuiltIn(std::uint32_t id) {
    // Linear scan over the whole table on each lookup; the ascending id order is not needed for
    // it.
    for (const Entry& e : kTexts) {
        if (e.id == id)
            return e.text;
    }
    return {};
}

} // namespace

std::string_view LoadString(std::uint32_t id) {
    // The returned view points into the map's string and stays valid only until that entry is
    // replaced or ClearTranslations empties the map.
    const auto& t = Translations();
    if (const auto it = t.find(id); it != t.end())
        return it->second;
    const std::string_view english = BuiltIn(id);
    // An unknown id returns empty without asking the catalogue, and with the catalogue off the
    // English text is returned as it stands.
    if (english.empty() || !g_useCatalogue.load(std::memory_order_relaxed))
        return english;
    // The English text is the message id; the built-in texts are zero-terminated literals, and
    // gettext hands back either the catalogue's text (mapped for the life of the process) or
    // the id itself.
    return dgettext(TEXT_DOMAIN, english.data());
}

std::string Translate(const char* english) {
    if (!g_useCatalogue.load(std::memory_order_relaxed))
        return english;
    return dgettext(TEXT_DOMAIN, english);
}

void UseCatalogue(const std::filesystem::path& localeDir) {
    // The domain is bound to the given directory here but never made the default domain, so every
    // lookup names TEXT_DOMAIN explicitly through dgettext.
    bindtextdomain(TEXT_DOMAIN, localeDir.c_str());
    // Translations come back as UTF-8 whatever the character set of the locale.
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8");
    // The flag is set only after both bindings are done.
    g_useCatalogue = true;
}

void SetTranslation(std::uint32_t id, std::string text) {
    // Ids without a built-in text are dropped, e.g. SetTranslation(9999, ...) has no effect, while
    // 1024 is replaced.
    if (!BuiltIn(id).empty())
        Translations()[id] = std::move(text);
}

void ClearTranslations() {
    // Views returned earlier from replaced texts dangle after this.
    Translations().clear();
    g_useCatalogue = false;
}

} // namespace qir
