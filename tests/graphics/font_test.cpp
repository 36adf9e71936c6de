// The font table's sharing rules and the realisation of its entries in the drawing DC.
#include "graphics/font.h"

#include "graphics/draw.h"
#include "graphics/gw.h"
#include "platform/gdi.h"
#include "platform/window.h"
#include "runtime/err.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FONT_testReset();
        ERR_testReset();
        PW_withdrawSurface();
        GW_testReset();
    }
    void TearDown() override
    {
        GW_testReset();
        FONT_testReset();
    }
};

TEST_F(FontTest, EntriesAreSharedBySizeStyleAndNameInAnyCase)
{
    FontEntry* arial = FONT_get(12, 0, "");
    ASSERT_NE(arial, nullptr);
    EXPECT_STREQ(arial->name, "Arial");
    EXPECT_EQ(arial->size, 12);
    EXPECT_EQ(arial->style, 0);
    EXPECT_EQ(FONT_get(12, 0, "arial"), arial);
    EXPECT_EQ(FONT_get(12, 0, nullptr), arial);
    EXPECT_NE(FONT_get(12, 1, "Arial"), arial);  // differs in style only
    EXPECT_NE(FONT_get(13, 0, "Arial"), arial);
    EXPECT_NE(FONT_get(12, 0, "Tahoma"), arial);
    EXPECT_EQ(FONT_count(), 4);
    EXPECT_EQ(FONT_get(12, 1, "ARIAL"), FONT_get(12, 1, "Arial"));
    EXPECT_EQ(FONT_count(), 4);

    EXPECT_EQ(FONT_lineHeight(arial), 15);
    EXPECT_EQ(FONT_lineHeight(nullptr), 13);
}

TEST_F(FontTest, LongNamesAreCutBeforeTheyAreCompared)
{
    const std::string name40 = "Abcdefghij-Klmnopqrst-Uvwxyzabcd-Efghijk";
    ASSERT_EQ(name40.size(), 40u);
    FontEntry* entry = FONT_get(10, 0, name40.c_str());
    EXPECT_EQ(std::strlen(entry->name), 31u);
    EXPECT_EQ(std::string(entry->name), name40.substr(0, 31));
    // Asking again, with the whole name or with what was kept, finds the same entry.
    EXPECT_EQ(FONT_get(10, 0, name40.c_str()), entry);
    EXPECT_EQ(FONT_get(10, 0, name40.substr(0, 31).c_str()), entry);
    EXPECT_EQ(FONT_count(), 1);
}

TEST_F(FontTest, FullTableReportsAndReturnsTheLastEntry)
{
    FontEntry* last = nullptr;
    for (int16_t i = 0; i < FONT_TABLE_SIZE; i++)
        last = FONT_get(static_cast<int16_t>(i + 1), 0, "Arial");
    EXPECT_EQ(FONT_count(), FONT_TABLE_SIZE);
    EXPECT_STRNE(ERR_lastMessage(), "Error: Too many fonts in project\n");

    // Every new combination reports the error and gets entry 127, whatever it holds.
    for (int16_t size : {200, 201}) {
        ERR_testReset();
        EXPECT_EQ(FONT_get(size, 0, "Arial"), last);
        EXPECT_STREQ(ERR_lastMessage(), "Error: Too many fonts in project\n");
        EXPECT_EQ(last->size, FONT_TABLE_SIZE);
    }
    ERR_testReset();
    EXPECT_EQ(FONT_get(5, 0, "Arial")->size, 5);  // known ones are still found
    EXPECT_STRNE(ERR_lastMessage(), "Error: Too many fonts in project\n");
    EXPECT_EQ(FONT_count(), FONT_TABLE_SIZE);
}

TEST_F(FontTest, SelectingRealisesOncePerEntry)
{
    GraphicsState* g = GW_state();
    g->pageWidth = 100;
    g->pageHeight = 50;
    GW_BeginRedraw();
    ASSERT_NE(g->memDc, nullptr);

    const FontEntry* big = FONT_get(20, 1, "Arial");
    DRAW_selectFont(big);
    ASSERT_NE(g->font, nullptr);
    EXPECT_EQ(g->lastRealisedFont, big);
    PG_FontMetrics metrics{};
    ASSERT_EQ(PG_fontMetrics(g->font, &metrics), 1);
    EXPECT_EQ(metrics.cellHeight, 23);  // size + 3
    PG_Font* handle = g->font;
    DRAW_selectFont(big);
    EXPECT_EQ(g->font, handle);

    // The overlay font equals the default font but is another entry: realised anew.
    DRAW_selectFont(nullptr);
    EXPECT_EQ(g->currentFont, g->defaultFont);
    EXPECT_EQ(g->lastRealisedFont, g->defaultFont);
    g->currentFont = g->overlayFont;
    GW_SelectFont();
    EXPECT_EQ(g->lastRealisedFont, g->overlayFont);
    ASSERT_EQ(PG_fontMetrics(g->font, &metrics), 1);
    EXPECT_EQ(metrics.cellHeight, 15);

    // Released tools make the next selection realise the font again.
    GDW_ReleaseTools();
    EXPECT_EQ(g->font, nullptr);
    GW_SelectFont();
    EXPECT_NE(g->font, nullptr);
    EXPECT_EQ(g->lastRealisedFont, g->overlayFont);
}

} // namespace
