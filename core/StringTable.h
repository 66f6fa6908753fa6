#pragma once
// The user texts of the tool, looked up by number. The ids and the English texts are fixed; the
// English text is the message id of the gettext catalogue "qir-programmer", which translates
// them for the user's language once the front end has bound it (UseCatalogue). Single texts may
// also be replaced at start (SetTranslation).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace qir {

enum StringId : std::uint32_t {
    IDS_APP_TITLE = 101,
    IDS_LOAD_FIRMWARE = 102,
    IDS_PROGRAM_CAMERA = 103,
    IDS_CLOSE = 104,
    IDS_PROMPT_BEGIN = 1000,
    IDS_PROMPT_END = 1001,
    IDS_START_LOADING = 1002,
    IDS_CANNOT_CLOSE = 1003,
    IDS_CLOSE_AFTER_TASK = 1004,
    IDS_WILL_CLOSE = 1005,
    IDS_UPDATE_SUCCEEDED = 1006,
    IDS_UPDATE_FAILED = 1007,
    IDS_LOAD_SUCCEEDED = 1008,
    IDS_LOAD_FAILED = 1009,
    IDS_CAMERA_REBOOT = 1010,
    IDS_CAMERA_RECONNECT = 1011,
    IDS_WAIT_UPDATE = 1012,
    IDS_UPDATE_DONE_IN = 1013,
    IDS_WAIT_RECONNECTION = 1014,
    IDS_RECONNECTION_DONE_IN = 1015,
    IDS_READ = 1016,
    IDS_READ_DONE_IN = 1017,
    IDS_DOWNLOAD = 1018,
    IDS_DOWNLOAD_DONE_IN = 1019,
    IDS_VERIFY = 1020,
    IDS_VERIFY_DONE_IN = 1021,
    IDS_ERASE = 1022,
    IDS_ERASE_DONE_IN = 1023,
    IDS_DEVICE = 1024,
    IDS_DO_NOT_DISCONNECT = 1025,
    IDS_VALIDATE_PACKET = 1026,
    IDS_CAMERA = 1031,
    IDS_CURRENTLY_IN = 1032,
    IDS_BOOTLOADER = 1033,
    IDS_APPLICATION = 1034,
    IDS_NOT_AVAILABLE = 1035,
    IDS_UNKNOWN_NAME = 1036,
    IDS_DEVICES_IN_CAMERA = 1037,
    IDS_FAILED = 1040,
    IDS_DONE = 1041,
    IDS_START_UPDATE = 1045,
    IDS_DEVICES = 1046,
    IDS_UPDATE_PROCESS_DONE = 1047,
    IDS_START_VERIFY = 1048,
    IDS_FIRMWARE_OF_DEVICE = 1049,
    IDS_UP_TO_DATE = 1050,
    IDS_DIFFERS = 1051,
    IDS_FIRMWARE_UPDATE_OF = 1052,
    IDS_DEVICES_NECESSARY = 1053,
    IDS_VALIDATE_CAMERA = 1057,
    IDS_LOAD_DATA_FOR_DEVICE = 1058,
    IDS_FW_VERSION = 1059,
    IDS_PREPROG_STARTED = 1060,
    IDS_PREPROG_DONE = 1061,
    IDS_ROM_LOADER_FOUND = 1062,
    IDS_FOUND_IN_BOOTLOADER = 1063,
    IDS_FOUND_IN_ROM_LOADER = 1064,
    IDS_ROM_BOOTLOADER = 1065,
    IDS_FAILED_STEP = 1066,
    IDS_OF_DEVICE = 1067,
    IDS_STEP_ERASE = 1068,
    IDS_STEP_PROGRAM = 1069,
    IDS_STEP_READ = 1070,
    IDS_STEP_VERIFY = 1071,
    IDS_STEP_PREPROG = 1072,
    IDS_STEP_REBOOT = 1073,
    IDS_STEP_RECONNECT = 1074,
    IDS_CAMERA_LOST = 1075,
    IDS_NEXT_DIALOG_LOST = 1076,
    IDS_NEXT_DIALOG = 1077,
    IDS_NEXT_CONSOLE_LOST = 1078,
    IDS_NEXT_CONSOLE = 1079,
    IDS_ERR_CANNOT_OPEN_CAMERA = 6000,
    IDS_ERR_WRONG_CAMERA = 6001,
    IDS_ERR_READ_FAILED = 6002,
    IDS_ERR_DOWNLOAD_FAILED = 6003,
    IDS_ERR_VERIFY_FAILED_AT = 6004,
    IDS_ERR_ERASE_FAILED = 6005,
    IDS_ERR_CHECKSUM_FAILED = 6006,
    IDS_ERR_UPDATE_FAILED_WITH = 6009,
    IDS_ERR_DEVICE_DESCRIPTION = 6010,
    IDS_ERR_FILE_READ_WRITE = 6012,
    IDS_ERR_VERSION_CHECK = 6013,
    IDS_ERR_FILE_VERSION = 6014,
    IDS_ERR_FILE_CHECKSUM = 6015,
    IDS_ERR_FILE_FORMAT = 6016,
    IDS_ERR_PREPROG_FAILED = 6020,
    IDS_ERR_FILE_TOO_LARGE = 6021,
};

// Text domain of the catalogues: <locale dir>/<language>/LC_MESSAGES/qir-programmer.mo.
inline constexpr const char* TEXT_DOMAIN = "qir-programmer";

// The text of an id (the translation when one is loaded); empty for an unknown id.
std::string_view LoadString(std::uint32_t id);
// Replaces the text of a known id (a translation); unknown ids are ignored. Call at start only.
void SetTranslation(std::uint32_t id, std::string text);
// Looks texts up in the catalogue of the process's message locale under localeDir; a language
// without a catalogue keeps the English texts. Call at start only.
void UseCatalogue(const std::filesystem::path& localeDir);
// Marks an English text for the catalogue that is translated later, where it is shown.
#define QIR_TEXT(english) english

// The user's language for an English text outside the numbered table (the console's own texts):
// the catalogue's text once UseCatalogue has bound it, else the English text itself.
std::string Translate(const char* english);
// Back to the built-in English texts (also stops using the catalogue).
void ClearTranslations();

} // namespace qir
