#pragma once
// The language of the user texts: the catalogue of the user's locale, English where none fits,
// English always with -T1. Both front ends call InitLanguage once at start, before any text is
// looked up.

#include <filesystem>

namespace qir {

// Where the catalogues are: $QIR_LOCALE_DIR when set; else share/locale beside the program's
// folder (the install prefix, and the build tree, which lays the catalogues out the same way),
// when it exists; else the install prefix's locale folder chosen at build time.
std::filesystem::path CatalogueDirectory();

// Takes the message locale from the environment (LC_ALL, LC_MESSAGES, LANG, LANGUAGE) and binds
// the catalogue; with `english` the built-in English texts are used.
void InitLanguage(bool english);

} // namespace qir
