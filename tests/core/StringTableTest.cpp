/*
 * Checks that LoadString returns built-in English texts by id and "" for an unknown id. A
 * SetTranslation for a known id replaces its text until ClearTranslations, while one for an
 * unknown id is dropped.
 */
#include "core/StringTable.h"

#include <gtest/gtest.h>

namespace qir {
namespace {

TEST(StringTable, TextsByIdAndTranslation) {
    EXPECT_EQ(LoadString(IDS_PROMPT_BEGIN), "< Select firmware packet file with  \"");
    EXPECT_EQ(LoadString(IDS_UPDATE_SUCCEEDED),
              "QIR Camera Firmware Update succeeded\n  Close Application ?");
    EXPECT_EQ(LoadString(IDS_ERASE_DONE_IN), " erase done in ");
    EXPECT_EQ(LoadString(4711), "");
    SetTranslation(IDS_CLOSE, "Schliessen");
    SetTranslation(4711, "ignored");
    EXPECT_EQ(LoadString(IDS_CLOSE), "Schliessen");
    EXPECT_EQ(LoadString(4711), "");
    ClearTranslations();
    EXPECT_EQ(LoadString(IDS_CLOSE), "Close");
}

} // namespace
} // namespace qir
