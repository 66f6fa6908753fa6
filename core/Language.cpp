#include "core/Language.h"

#include "core/StringTable.h"

#include <clocale>
#include <cstdlib>
#include <system_error>

#ifndef QIR_INSTALL_LOCALE_DIR
#define QIR_INSTALL_LOCALE_DIR "/usr/local/share/locale"
#endif

namespace qir {

std::filesystem::path CatalogueDirectory() {
    if (const char* dir = std::getenv("QIR_LOCALE_DIR"); dir && *dir)
        return dir;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = exe.parent_path().parent_path() / "share" / "locale";
        if (std::filesystem::is_directory(beside, ec))
            return beside;
    }
    return QIR_INSTALL_LOCALE_DIR;
}

void InitLanguage(bool english) {
    // LC_CTYPE too: gettext converts to the codeset bound below, but only once the character
    // type locale is not the plain "C" one. A locale that is not installed leaves "C", and
    // with it the English texts.
    std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    if (english) {
        ClearTranslations();
        return;
    }
    UseCatalogue(CatalogueDirectory());
}

} // namespace qir
