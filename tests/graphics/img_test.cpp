// The image cache: retries, "nocache", names, the budget, the blits, loading by content, GIF, the own
// PNG decoder against libpng and zlib, and the table of bad images.
#include "graphics/img.h"

#include "engine/view/vm.h"
#include "graphics/gif.h"
#include "graphics/gw.h"
#include "graphics/png.h"
#include "platform/gdi.h"
#include "platform/image.h"
#include "platform/os.h"
#include "platform/window.h"
#include "runtime/cfg_keys.h"
#include "runtime/err.h"
#include "runtime/lf.h"
#include "runtime/log.h"
#include "runtime/ramdisk.h"
#include "tests/graphics/image_fixtures.h"
#include "tests/support/teq_ramdisk.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the image cache and the decoders by drawing onto a small page in memory and reading back
// its pixels, the cache entries and the log text. The fixture resets the shared modules before and
// after each test, and its helpers put generated files into the RAM disk or a temporary folder.
// Own PNG decoding is held against libpng and inflating against zlib, so expected values for
// patterns need not be written down. Damaged or oversized files must draw nothing and leave a
// logged cause. Tests that depend on which PNG decoder runs select it first with IMG_setOwnPng.
constexpr int32_t kPage = 64;
constexpr uint32_t kWhite = 0xFFFFFFu;

// Handed to PW_publishSurface by the tests that need a published surface; none of them reacts to a
// size change.
void surfaceChanged(void*, int32_t, int32_t, int32_t, int32_t) {}

// A BMP of w x h from 0x00RRGGBB words.
IF_Bytes bmpOf(int32_t w, int32_t h, const std::vector<uint32_t>& rgb)
{
    std::vector<uint32_t> argb;
    for (uint32_t p : rgb)
        argb.push_back(0xFF000000u | p);
    return IF_qtImage("bmp", w, h, argb);
}

IF_Bytes solidBmp(int32_t w, int32_t h, uint32_t rgb)
{
    return bmpOf(w, h, std::vector<uint32_t>(size_t(w) * h, rgb));
}

// An RGBA PNG of one row of pixels given as 0xAARRGGBB.
IF_Bytes rgbaPng(int32_t w, int32_t h, const std::vector<uint32_t>& argb, int level = 6)
{
    IF_PngSpec s;
    s.width = w;
    s.height = h;
    s.colourType = 6;
    s.level = level;
    // Splits each word into the R, G, B, A byte order of a PNG row, so the alpha at the top of the
    // word goes last.
    for (uint32_t p : argb) {
        s.pixels.push_back(uint8_t(p >> 16));
        s.pixels.push_back(uint8_t(p >> 8));
        s.pixels.push_back(uint8_t(p));
        s.pixels.push_back(uint8_t(p >> 24));
    }
    return IF_png(s);
}

// Gives each test a fresh temporary folder, empty modules and a white 64 x 64 page. The
// configuration and both folder settings are global, so they are copied before being changed and
// put back in TearDown.
class ImgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/corvane-img-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        saved_ = g_cfg;
        savedAppDir_ = LF_appDir();
        savedBaseDir_ = LF_localBaseDir();
        // Both folder settings point to the temporary folder, where logText() and storeLocal()
        // expect the log and the local files.
        LF_setAppDir(dir_.c_str());
        LF_setLocalBaseDir(dir_.c_str());
        std::snprintf(g_cfg.log_file, sizeof g_cfg.log_file, "%s", "img_log.txt");
        g_cfg.debug_level = 1;
        g_cfg.debug_level2 = 0;
        g_cfg.img_mem_max = 0x6400000;
        g_cfg.loading_msg.enable = 0;
        LOG_testReset();
        LOG_setEnabled(1);
        ERR_testReset();
        RA_testReset();
        RA_init();
        PW_withdrawSurface();
        GW_testReset();
        IMG_testReset();
        VM_view()->viewCleared = 0;
        // The clock is replaced for the length of the test and given back in TearDown with zeros.
        POS_setTestClock(1, 1000);
        GraphicsState* g = GW_state();
        g->pageWidth = kPage;
        g->pageHeight = kPage;
        g->bitmapWidth = kPage;
        g->bitmapHeight = kPage;
        GW_CreateVirtualHDC();
        ASSERT_NE(g->drawDc, nullptr);
        fill(0, 0, kPage, kPage, 0xFFFFFF);
    }
    void TearDown() override
    {
        IMG_testReset();
        PW_withdrawSurface();
        GW_testReset();
        ERR_testReset();
        LOG_testReset();
        LOG_setEnabled(0);
        RA_testReset();
        POS_setTestClock(0, 0);
        g_cfg = saved_;
        LF_setAppDir(savedAppDir_.c_str());
        LF_setLocalBaseDir(savedBaseDir_.c_str());
        std::string cmd = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }

    std::string logText()
    {
        // Lines still held back by the log have to reach the file before it is read. If there is
        // no file, the text is empty and every count is 0.
        LOG_flush();
        std::ifstream in(dir_ + "/img_log.txt", std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int logCount(const std::string& what)
    {
        std::string text = logText();
        int n = 0;
        // Goes on one character after each hit, so overlapping matches count too: "aa" occurs
        // twice in "aaa".
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    }
    void store(const char* name, const IF_Bytes& bytes)
    {
        ASSERT_EQ(TW_storeInRamDisk(name, bytes.data(), bytes.size()), 1) << name;
    }
    void storeLocal(const char* name, const IF_Bytes& bytes)
    {
        std::ofstream out(dir_ + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The colour is 0x00BBGGRR while pixel() returns 0x00RRGGBB, so filling with 0x123456 reads
    // back as 0x563412. White, black, grey and pure green are the same in both orders.
    void fill(int32_t x, int32_t y, int32_t w, int32_t h, int32_t colour)
    {
        PG_Rect r{x, y, x + w, y + h};
        PG_Brush b{colour};
        PG_fillRect(GW_state()->memDc, &r, &b);
    }
    uint32_t pixel(int32_t x, int32_t y)
    {
        int32_t stride = 0;
        const uint32_t* bits = PG_bitmapConstBits(GW_state()->memBitmap, &stride);
        // The stride counts 32-bit words, not bytes. The top byte is masked off because it is no
        // part of the colour.
        return bits[y * stride + x] & 0xFFFFFFu;
    }
    // Copies the page row by row, so one comparison with a vector of white words proves that
    // nothing was drawn anywhere.
    std::vector<uint32_t> page()
    {
        std::vector<uint32_t> out;
        for (int32_t y = 0; y < kPage; y++)
            for (int32_t x = 0; x < kPage; x++)
                out.push_back(pixel(x, y));
        return out;
    }
    int draw(const char* name, int32_t x = 0, int32_t y = 0, int32_t w = 8, int32_t h = 8, int32_t stretch = 0)
    {
        // The last three arguments are the turning point and the angle; tests that rotate call
        // IMG_drawImage directly.
        return IMG_drawImage(name, x, y, w, h, stretch, 0, 0, 0.0);
    }

    std::string dir_;
    std::string savedAppDir_, savedBaseDir_;
    ConfigBlock saved_;
};

// ---------------------------------------------------------------- cache

TEST_F(ImgTest, MissingNameIsTriedSixTimesThenSilentUntilCleared)
{
    // Each of the first six draws looks for the file again, fails with 0 and logs, which makes six
    // lines of either kind.
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(draw("missing.gif"), 0) << i;
    EXPECT_EQ(logCount(" Image file not found [missing.gif]"), 6);
    EXPECT_EQ(draw("missing.gif"), 1);  // retries exhausted: drawn as nothing
    EXPECT_EQ(draw("missing.gif"), 1);
    EXPECT_EQ(logCount(" Image file not found [missing.gif]"), 6);
    EXPECT_EQ(logCount("Image failed [missing.gif]: file not found"), 6);  // one cause line each
    // Clearing the cache also forgets the used-up tries: the next draw returns 0 again and adds a
    // seventh line.
    IMG_clearCache();
    EXPECT_EQ(draw("missing.gif"), 0);
    EXPECT_EQ(logCount(" Image file not found [missing.gif]"), 7);
}

TEST_F(ImgTest, NocacheNamesLoadEveryTimeAndAreNeverKept)
{
    store("nocache_clock.bmp", solidBmp(4, 4, 0x0000FF));
    for (int i = 0; i < 3; i++) {
        // The page is repainted in each round, so a pixel left by the round before cannot pass for
        // a new draw.
        fill(0, 0, kPage, kPage, 0xFFFFFF);
        EXPECT_EQ(draw("nocache_clock.bmp"), 1);
        EXPECT_EQ(pixel(1, 1), 0x0000FFu);
        EXPECT_EQ(IMG_cacheCount(), 0);
    }
    // Eight failures are more than the six tries a cached name gets, yet each returns 0 and is
    // logged, since no entry is kept to count them. The mixed case shows that the prefix is
    // matched without regard to case.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(draw("NoCache_gone.gif"), 0);
    EXPECT_EQ(IMG_cacheCount(), 0);
    EXPECT_EQ(logCount(" Image file not found [NoCache_gone.gif]"), 8);
}

TEST_F(ImgTest, NamesAlternativesAndSizes)
{
    store("logo.gif", IF_gif(3, 2, {255, 0, 0, 0, 0, 255}, {{0, 0, 3, 2, false, {0, 1, 0, 1, 0, 1}, -1}}));
    // The two bitmaps have different sizes, so the results below tell which name was measured.
    store("off.bmp", solidBmp(5, 7, 0x00FF00));
    store("b.bmp", solidBmp(9, 4, 0x00FF00));
    EXPECT_EQ(draw("logo.gif"), 1);
    // Spelling in another case finds the same entry, so the count stays at 1.
    EXPECT_EQ(draw("Logo.GIF"), 1);
    EXPECT_EQ(IMG_cacheCount(), 1);
    EXPECT_EQ(IMG_lookup("LOGO.gif"), IMG_lookup("logo.gif"));

    fill(0, 0, kPage, kPage, 0xFFFFFF);
    // The first name does not exist, so the second is drawn; in the next list the first one exists
    // and wins.
    EXPECT_EQ(DRAW_imageAlternativesAt(10, 10, 5, 7, 0, "on.bmp|off.bmp|logo.gif"), 1);
    EXPECT_EQ(pixel(10, 10), 0x00FF00u);
    EXPECT_EQ(DRAW_imageAlternativesAt(0, 0, 3, 2, 0, "logo.gif|off.bmp"), 1);
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(ERR_collectedCount(), 0);  // the failure of on.bmp is logged, not shown

    // A part of 40 characters makes the whole list fail. It is not passed over like a name without
    // a file, or off.bmp would be drawn or measured after it.
    const std::string part40(40, 'p');
    int16_t w = 0, h = 0;
    EXPECT_EQ(DRAW_imageAlternativesAt(0, 0, 5, 5, 0, (part40 + "|off.bmp").c_str()), 0);
    EXPECT_EQ(IMG_getSize((part40 + "|off.bmp").c_str(), &w, &h), 0);
    EXPECT_EQ(IMG_getSize(("off.bmp|" + part40).c_str(), &w, &h), 0);
    EXPECT_EQ(IMG_getSize(part40.c_str(), &w, &h), 0);
    ASSERT_EQ(IMG_getSize("off.bmp|b.bmp", &w, &h), 1);  // measures the second name
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 4);
    ASSERT_EQ(IMG_getSize("logo.gif", &w, &h), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(IMG_getSize("none.bmp", &w, &h), 0);
    EXPECT_EQ(IMG_getSize("", &w, &h), 0);
    EXPECT_EQ(ERR_collectedCount(), 0);
    EXPECT_EQ(draw("picture.svg"), 0);
}

TEST_F(ImgTest, BudgetZeroPurgesAfterPresentationUnlessOneEntryIsLeft)
{
    // With a budget of 0 bytes, a single loaded image is already over the limit.
    g_cfg.img_mem_max = 0;
    store("a.bmp", solidBmp(2, 2, 0x0000FF));
    store("b.bmp", solidBmp(2, 2, 0x00FF00));
    ASSERT_EQ(PW_publishSurface(kPage, kPage, surfaceChanged, nullptr), 1);
    // One empty redraw, to have a presentation behind us before the first image is loaded.
    auto present = [] {
        GW_BeginRedraw();
        GW_EndRedraw();
    };
    present();
    EXPECT_EQ(draw("a.bmp"), 1);
    // Going over the budget only sets a request; the entry is still there to be drawn until a
    // redraw ends.
    EXPECT_EQ(GW_state()->cachePurgeRequest, 1);
    EXPECT_GT(IMG_cacheBytes(), 0u);
    GW_BeginRedraw();
    EXPECT_EQ(draw("a.bmp"), 1);
    GW_EndRedraw();
    EXPECT_EQ(IMG_cacheCount(), 1);  // a single entry stays
    GW_BeginRedraw();
    EXPECT_EQ(draw("a.bmp"), 1);
    EXPECT_EQ(draw("b.bmp"), 1);
    // Both entries survive while the redraw is running, so images used in one frame are not
    // dropped halfway through it.
    EXPECT_EQ(IMG_cacheCount(), 2);
    GW_EndRedraw();
    // GW_EndRedraw is the only call since the count was 2, so the purge happens there and takes
    // all entries, not just the oldest.
    EXPECT_EQ(IMG_cacheCount(), 0);
    EXPECT_EQ(IMG_cacheBytes(), 0u);
    EXPECT_EQ(logCount("Clear 2 images in cache,"), 1);
}

// ---------------------------------------------------------------- pixels

TEST_F(ImgTest, ColourKeyAndItsOverrideKeepThePage)
{
    // Index 1 (blue) transparent: the page shows through there.
    store("key.gif", IF_gif(2, 1, {255, 0, 0, 0, 0, 255}, {{0, 0, 2, 1, false, {0, 1}, 1}}));
    fill(0, 0, kPage, kPage, 0x00FF00);
    EXPECT_EQ(draw("key.gif", 0, 0, 2, 1), 1);
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(1, 0), 0x00FF00u);
    // The override names red (0x00BBGGRR 0x0000FF) the key instead.
    IMG_setColourKeyOverride(0x0000FF);
    // Repainted in green, because the previous draw left red at (0, 0), where the page must now
    // show through.
    fill(0, 0, kPage, kPage, 0x00FF00);
    EXPECT_EQ(draw("key.gif", 0, 0, 2, 1), 1);
    EXPECT_EQ(pixel(0, 0), 0x00FF00u);
    EXPECT_EQ(pixel(1, 0), 0x0000FFu);
    // Stretched with a key.
    fill(0, 0, kPage, kPage, 0x00FF00);
    EXPECT_EQ(draw("key.gif", 0, 0, 4, 2, 1), 1);
    // Two columns are spread over four: columns 0 and 1 show the red pixel, now the key, and
    // columns 2 and 3 the blue one.
    EXPECT_EQ(pixel(1, 1), 0x00FF00u);
    EXPECT_EQ(pixel(3, 1), 0x0000FFu);
    // Switches the override off again, so that images go back to the key of their own file.
    IMG_setColourKeyOverride(-1);
}

TEST_F(ImgTest, PlainStretchedAndCopiesBeyondTheImage)
{
    // 2 x 2: red green / blue white.
    store("q.bmp", bmpOf(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}));
    fill(0, 0, kPage, kPage, 0x123456);
    EXPECT_EQ(draw("q.bmp", 4, 4, 6, 6, 0), 1);
    EXPECT_EQ(pixel(4, 4), 0xFF0000u);
    // Without stretching, the 2 x 2 image covers only columns and rows 4 and 5 although 6 x 6 was
    // asked for.
    EXPECT_EQ(pixel(5, 5), 0xFFFFFFu);
    EXPECT_EQ(pixel(7, 7), 0x563412u);  // beyond the image the page stays
    // Stretched to 8 x 8, each source pixel covers a 4 x 4 block. The four corners 20 and 27 hit
    // four different blocks, and 28 is the first column and row outside.
    EXPECT_EQ(draw("q.bmp", 20, 20, 8, 8, 1), 1);
    EXPECT_EQ(pixel(20, 20), 0xFF0000u);
    EXPECT_EQ(pixel(27, 20), 0x00FF00u);
    EXPECT_EQ(pixel(20, 27), 0x0000FFu);
    EXPECT_EQ(pixel(27, 27), 0xFFFFFFu);
    EXPECT_EQ(pixel(28, 28), 0x563412u);
}

TEST_F(ImgTest, NinetyDegreesTurnsCounterClockwise)
{
    // 3 x 2: row 0 red green blue, row 1 black white yellow.
    store("r.bmp", bmpOf(3, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000, 0xFFFFFF, 0xFFFF00}));
    // Grey is not among the image's six colours, so a hit in the search below can only come from
    // the image.
    fill(0, 0, kPage, kPage, 0x808080);
    ASSERT_EQ(IMG_drawImage("r.bmp", 20, 20, 3, 2, 0, 21, 21, 90.0), 1);
    // Find the turned image: counter-clockwise, the right column (blue, yellow) comes on top.
    std::vector<std::pair<int, int>> found;
    // Positions of blue, yellow, red and black, the four corners of the source. They are searched
    // for instead of being fixed, so the test checks the direction of the turn and not the exact
    // place.
    int bx = -1, by = -1, yx = -1, yy = -1, rx = -1, ry = -1, kx = -1, ky = -1;
    for (int y = 0; y < kPage; y++)
        for (int x = 0; x < kPage; x++) {
            uint32_t p = pixel(x, y);
            if (p == 0x0000FFu) { bx = x; by = y; }
            if (p == 0xFFFF00u) { yx = x; yy = y; }
            if (p == 0xFF0000u) { rx = x; ry = y; }
            if (p == 0x000000u) { kx = x; ky = y; }
        }
    ASSERT_GE(bx, 0);
    ASSERT_GE(rx, 0);
    EXPECT_EQ(bx, rx);           // the top row is now the left column
    EXPECT_LT(by, ry);           // blue (right end) above red (left end)
    EXPECT_EQ(yy, by);           // yellow beside blue
    EXPECT_EQ(yx, bx + 1);       // the second row to its right
    EXPECT_EQ(kx, rx + 1);
    // The turned image reads blue yellow, green white, red black from top to bottom, so black
    // shares the bottom row with red.
    EXPECT_EQ(ky, ry);
}

TEST_F(ImgTest, AlphaBytesBlendAndPremultiplyRoundsTrip)
{
    // The own decoder keeps alpha in a separate byte array, which the test recognises by alphaMode
    // 3.
    IMG_setOwnPng(1);
    store("a3.png", rgbaPng(3, 1, {0x00FF0000u, 0x80FF0000u, 0xFFFF0000u}));
    fill(0, 0, kPage, kPage, 0xFFFFFF);
    ASSERT_EQ(draw("a3.png", 0, 0, 3, 1), 1);
    ASSERT_NE(IMG_lookup("a3.png"), nullptr);
    EXPECT_EQ(IMG_lookup("a3.png")->alphaMode, 3);
    EXPECT_EQ(pixel(0, 0), 0xFFFFFFu);  // a = 0: the page
    // Green and blue of the page keep the weight 255 - 128 = 127, or 0x7F, while red is 255 on
    // both sides and stays 255.
    EXPECT_EQ(pixel(1, 0), 0xFF7F7Fu);  // a = 128 over white
    EXPECT_EQ(pixel(2, 0), 0xFF0000u);  // a = 255: red
    // Stretched: the scaled index stays in the alpha bytes.
    fill(0, 0, kPage, kPage, 0x000000);
    // Three source pixels go over seven columns: column 0 shows the first with alpha 0 and column
    // 6 the last with alpha 255. Rows 4 to 6 all come from the single source row.
    ASSERT_EQ(draw("a3.png", 0, 4, 7, 3, 1), 1);
    EXPECT_EQ(pixel(0, 4), 0x000000u);
    EXPECT_EQ(pixel(6, 6), 0xFF0000u);
    // At alpha 128 swapping the two colours makes no difference: both weigh the same and give 0x7F
    // for 255 against 0.
    EXPECT_EQ(IMG_blendChannel(0xFF0000u, 0, 0xFF0000u, 128), 0x7F0000u);
    EXPECT_EQ(IMG_blendChannel(0, 0xFF0000u, 0xFF0000u, 128), 0x7F0000u);

    // The platform path premultiplies with (c x a + 127) / 255 and alpha-blends.
    IMG_setOwnPng(0);
    IMG_clearCache();
    uint32_t words[3] = {0x80FF0000u, 0x40336699u, 0xFF010203u};
    // For the second word alpha is 0x40 = 64: red 51 x 64 + 127 = 3391, divided by 255 gives 13 =
    // 0x0D, and green and blue give 0x1A and 0x26 the same way. The alpha byte itself stays, and a
    // word with alpha 255 is unchanged.
    IMG_premultiplyAlpha(words, 3);
    EXPECT_EQ(words[0], 0x80800000u);
    EXPECT_EQ(words[1], 0x400D1A26u);
    EXPECT_EQ(words[2], 0xFF010203u);
    store("p.png", rgbaPng(2, 1, {0x80FF0000u, 0xFF00FF00u}));
    fill(0, 0, kPage, kPage, 0x000000);
    ASSERT_EQ(draw("p.png", 0, 0, 2, 1), 1);
    EXPECT_EQ(IMG_lookup("p.png")->alphaMode, 2);
    // Over black the page adds nothing, so the premultiplied red 0x80 appears as it is.
    EXPECT_EQ(pixel(0, 0), 0x800000u);
    EXPECT_EQ(pixel(1, 0), 0x00FF00u);
    // Rotated by 0.0001 degrees goes through the un-premultiplying walk: back to about 0x80 red.
    fill(0, 0, kPage, kPage, 0x000000);
    ASSERT_EQ(IMG_drawImage("p.png", 10, 10, 2, 1, 0, 10, 10, 0.0001), 1);
    bool seen = false;
    // Dividing the alpha out and multiplying again may lose one step, so 0x7F counts as well.
    // Several columns are tried, because the turn may shift the image by a pixel.
    for (int x = 8; x < 14; x++)
        seen = seen || pixel(x, 10) == 0x800000u || pixel(x, 10) == 0x7F0000u;
    EXPECT_TRUE(seen);
}

TEST_F(ImgTest, PngClippedToASmallerTarget)
{
    // Blue at alpha 0xC0 blends with the white page, so the covered pixels are only required to
    // differ from white.
    std::vector<uint32_t> px(16, 0xC00000FFu);
    store("clip.png", rgbaPng(4, 4, px));
    fill(0, 0, kPage, kPage, 0xFFFFFF);
    // The 4 x 4 image gets a target of 2 x 3 at (2, 2), which is columns 2 to 3 and rows 2 to 4.
    // Column 4 and row 5 are the first outside and must stay white.
    ASSERT_EQ(draw("clip.png", 2, 2, 2, 3), 1);
    EXPECT_NE(pixel(2, 2), 0xFFFFFFu);
    EXPECT_NE(pixel(3, 4), 0xFFFFFFu);
    EXPECT_EQ(pixel(4, 2), 0xFFFFFFu);
    EXPECT_EQ(pixel(2, 5), 0xFFFFFFu);
}

// ---------------------------------------------------------------- dispatch

TEST_F(ImgTest, LoadsByContent)
{
    std::vector<uint32_t> red(16, 0xFFFF0000u);
    // A PNG under a .jpg name: the content has to choose the decoder, not the ending.
    store("png.jpg", rgbaPng(4, 4, red));
    store("pic.bmp", solidBmp(4, 4, 0xFF0000));
    store("pic.jpg", IF_qtImage("jpeg", 16, 16, std::vector<uint32_t>(256, 0xFFFF0000u)));
    store("pic.ico", IF_qtImage("ico", 16, 16, std::vector<uint32_t>(256, 0xFFFF0000u)));
    store("pic.xpm", IF_qtImage("xpm", 4, 4, red));
    store("png.gif", rgbaPng(4, 4, red));
    // pic.xpm is left out here, as it is expected to be refused further down.
    for (const char* name : {"png.jpg", "pic.bmp", "pic.jpg", "pic.ico", "png.gif"}) {
        fill(0, 0, kPage, kPage, 0xFFFFFF);
        EXPECT_EQ(draw(name, 0, 0, 4, 4), 1) << name;
        uint32_t p = pixel(1, 1);
        // JPEG does not keep colours exactly, so red only has to be close to 0xFF; the same limits
        // serve the other formats.
        EXPECT_GE(p >> 16, 0xF0u) << name;
        EXPECT_LE(p & 0xFFFFu, 0x1010u) << name;
    }
    // The PNG named .gif is drawn, but the mismatch is logged with its first bytes. The doubled
    // backslashes match escapes written out as text in the log.
    EXPECT_EQ(logCount("Wrong file format, expected is GIF and found is: \"\\x89PNG\\x0D\\x0A\\x1A\\x0A"), 1);
    EXPECT_EQ(draw("pic.xpm"), 0);
    EXPECT_EQ(logCount("Image failed [pic.xpm]: unknown image format"), 1);
    EXPECT_EQ(draw("x.svg"), 0);
}

// ---------------------------------------------------------------- GIF

TEST_F(ImgTest, GifFramesTransparencyAndInterlace)
{
    // Two frames: the first shows; a GCE in front of frame 2 is ignored.
    std::vector<uint8_t> pal = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0};
    store("two.gif", IF_gif(2, 1, pal, {{0, 0, 2, 1, false, {0, 0}, -1}, {0, 0, 2, 1, false, {1, 1}, 0}}));
    fill(0, 0, kPage, kPage, 0x00FF00);
    ASSERT_EQ(draw("two.gif", 0, 0, 2, 1), 1);
    EXPECT_EQ(pixel(0, 0), 0xFF0000u);
    EXPECT_EQ(pixel(1, 0), 0xFF0000u);
    // -1 means no key: the transparent index belongs to the second image only and must not reach
    // the first.
    EXPECT_EQ(IMG_lookup("two.gif")->colourKey, -1);

    // Two blacks (2 and 3), 3 transparent: it becomes 0x7C8102, black 2 stays visible.
    store("blacks.gif", IF_gif(2, 1, pal, {{0, 0, 2, 1, false, {2, 3}, 3}}));
    fill(0, 0, kPage, kPage, 0x00FF00);
    ASSERT_EQ(draw("blacks.gif", 0, 0, 2, 1), 1);
    // The key is compared by colour, so the transparent black needs a colour of its own or index 2
    // would vanish with it.
    EXPECT_EQ(IMG_lookup("blacks.gif")->colourKey, 0x7C8102);
    EXPECT_EQ(pixel(0, 0), 0x000000u);
    EXPECT_EQ(pixel(1, 0), 0x00FF00u);

    // Interlaced 1 x 8: row y has index y (a grey ramp).
    std::vector<uint8_t> ramp;
    for (int i = 0; i < 8; i++)
        ramp.insert(ramp.end(), {uint8_t(i * 30), uint8_t(i * 30), uint8_t(i * 30)});
    store("lace.gif", IF_gif(1, 8, ramp, {{0, 0, 1, 8, true, {0, 1, 2, 3, 4, 5, 6, 7}, -1}}));
    ASSERT_EQ(draw("lace.gif", 0, 0, 1, 8), 1);
    // giflib stored the rows in the order 0, 4, 2, 6, 1, 3, 5, 7, so a decoder that does not sort
    // them back shows 120 instead of 30 in row 1.
    for (int y = 0; y < 8; y++)
        EXPECT_EQ(pixel(0, y), uint32_t(y * 30) * 0x010101u) << y;

    // An image off the screen origin goes to (0, 0) of its entry.
    store("off.gif", IF_gif(4, 4, pal, {{2, 1, 2, 2, false, {0, 1, 1, 0}, -1}}));
    ASSERT_EQ(draw("off.gif", 10, 10, 2, 2), 1);
    // The entry has the size of the image, 2 x 2, and not that of the 4 x 4 screen.
    EXPECT_EQ(IMG_lookup("off.gif")->width, 2);
    EXPECT_EQ(pixel(10, 10), 0xFF0000u);
    EXPECT_EQ(pixel(11, 10), 0x0000FFu);

    // No colour map at all.
    IF_Bytes noMap = IF_gif(2, 1, pal, {{0, 0, 2, 1, false, {0, 0}, -1}});
    // The low three bits of byte 10 hold the table size as an exponent less one. Four colours give
    // 1, hence 3 << 2 = 12 bytes, which start at 13 behind the 6-byte signature and the 7-byte
    // screen descriptor.
    size_t tableBytes = size_t(3) << ((noMap[10] & 7) + 1);
    noMap[10] &= 0x7F;  // no global colour table flag, and its bytes gone
    noMap.erase(noMap.begin() + 13, noMap.begin() + 13 + long(tableBytes));
    store("nomap.gif", noMap);
    EXPECT_EQ(draw("nomap.gif"), 0);
    EXPECT_EQ(logCount("Image failed [nomap.gif]: GIF error 106"), 1) << logText();
}

TEST_F(ImgTest, GifImageOutsideItsScreenFailsWith114)
{
    std::vector<uint8_t> pal = {255, 0, 0, 0, 0, 255};
    IF_Bytes gif = IF_gif(2, 2, pal, {{0, 0, 2, 2, false, {0, 1, 1, 0}, -1}});
    // Shrink the logical screen to 1 x 1 behind giflib's back.
    gif[6] = 1;
    // Bytes 6 to 9 are the screen width and height, low byte first. The high bytes are 0 already,
    // so the two writes make 1 x 1 while the image still claims 2 x 2.
    gif[8] = 1;
    store("out.gif", gif);
    EXPECT_EQ(draw("out.gif"), 0);
    EXPECT_GE(logCount("Image failed [out.gif]: GIF error 114: image outside its logical screen"), 1);
    EXPECT_EQ(page(), std::vector<uint32_t>(size_t(kPage) * kPage, kWhite));
}

// ---------------------------------------------------------------- own PNG decoder

struct OwnCase {
    const char* label;
    int depth, colourType, interlace;
    int32_t width, height;
    // Level and number of IDAT parts are passed on to IF_PngSpec, where level -2 asks for fixed
    // codes only.
    int level;
    int idatParts;
    IF_Bytes palette, trns;
};

std::vector<OwnCase> ownCases()
{
    // 16 entries, as many as 4-bit indices can address, so no index of the pattern points past the
    // palette.
    IF_Bytes pal;
    for (int i = 0; i < 16; i++)
        pal.insert(pal.end(), {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 5)});
    IF_Bytes pal256;
    for (int i = 0; i < 256; i++)
        pal256.insert(pal256.end(), {uint8_t(i), uint8_t(i * 7), uint8_t(255 - i)});
    // The sizes are chosen for their edges: 13 one-bit pixels leave three unused bits in the
    // second byte, and the 3 x 3 and 1 x 1 Adam7 images have passes without any pixels. The tRNS
    // values of the grey and RGB cases take two bytes per sample even at depth 8, and the short
    // one covers just the first three palette entries, leaving the others opaque.
    return {
        {"grey1", 1, 0, 0, 13, 5, 6, 1, {}, {}},
        {"grey8", 8, 0, 0, 9, 7, 6, 1, {}, {}},
        {"grey8 trns", 8, 0, 0, 9, 7, 6, 1, {}, {0x00, 0x42}},
        {"rgb8", 8, 2, 0, 11, 6, 9, 1, {}, {}},
        {"rgb8 trns", 8, 2, 0, 11, 6, 9, 1, {}, {0, 0x10, 0, 0x20, 0, 0x30}},
        {"rgb16", 16, 2, 0, 7, 5, 1, 1, {}, {}},
        {"palette4", 4, 3, 0, 7, 5, 6, 1, pal, {}},
        {"palette4 short trns", 4, 3, 0, 7, 5, 6, 1, pal, {0, 128, 255}},
        {"palette8", 8, 3, 0, 17, 9, 6, 1, pal256, {}},
        {"grey alpha", 8, 4, 0, 10, 10, 0, 1, {}, {}},
        {"rgba", 8, 6, 0, 33, 17, 9, 1, {}, {}},
        {"rgba fixed codes", 8, 6, 0, 33, 17, -2, 1, {}, {}},
        {"rgba level 1 split", 8, 6, 0, 40, 20, 1, 7, {}, {}},
        {"rgba adam7 3x3", 8, 6, 1, 3, 3, 6, 1, {}, {}},
        {"rgba adam7", 8, 6, 1, 19, 13, 9, 3, {}, {}},
        {"rgb16 adam7", 16, 2, 1, 9, 9, 6, 1, {}, {}},
        {"palette8 adam7", 8, 3, 1, 10, 11, 6, 1, pal256, {}},
        {"grey8 adam7 1x1", 8, 0, 1, 1, 1, 0, 1, {}, {}},
    };
}

// Encodes each case once, decodes the same bytes with libpng and with the own decoder, and
// compares colour and alpha pixel by pixel.
TEST_F(ImgTest, OwnPngEqualsLibpng)
{
    IMG_setOwnPng(1);
    uint32_t seed = 1;
    for (const OwnCase& c : ownCases()) {
        IF_PngSpec s;
        s.width = c.width;
        s.height = c.height;
        s.depth = c.depth;
        s.colourType = c.colourType;
        s.interlace = c.interlace;
        s.level = c.level;
        s.idatParts = c.idatParts;
        s.palette = c.palette;
        s.trns = c.trns;
        // A new seed for each case, so every image has its own pattern and a failing one can be
        // reproduced.
        s.pixels = IF_patternPixels(c.width, c.height, c.depth, c.colourType, seed++);
        if (c.colourType == 3 && c.depth == 4)
            for (auto& b : s.pixels)
                b &= 0xEE;  // indices 0..14 of 16 entries
        // Makes at least one pixel equal to the transparent value, so the alpha of 0 is sure to be
        // exercised; a random pattern might never hit it.
        if (!c.trns.empty() && c.colourType == 0)
            s.pixels[3] = 0x42;
        if (!c.trns.empty() && c.colourType == 2) {
            // Bytes 3 to 5 are the second pixel of the first row, set to the transparent colour
            // 0x10, 0x20, 0x30.
            s.pixels[3] = 0x10;
            s.pixels[4] = 0x20;
            s.pixels[5] = 0x30;
        }
        IF_Bytes file = IF_png(s);
        int32_t rw = 0, rh = 0;
        IF_Bytes ref = IF_libpngDecode(file, &rw, &rh);
        // If libpng refused the file, the width would still be 0 and the reference empty, so the
        // test stops before reading from it.
        ASSERT_EQ(rw, c.width) << c.label;
        store("own.png", file);
        // All cases share one file name, and the cache goes by name, so without this the image of
        // the previous case would be compared.
        IMG_clearCache();
        // A target of 0 x 0 is enough, since only the loaded entry is examined and not the page.
        ASSERT_EQ(draw("own.png", 0, 0, 0, 0), 1) << c.label;
        ImageCacheEntry* e = IMG_lookup("own.png");
        ASSERT_NE(e, nullptr) << c.label;
        // Mode 3 proves that the own decoder did the work and not the fallback to the platform.
        ASSERT_EQ(e->alphaMode, 3) << c.label;
        ASSERT_EQ(e->width, c.width);
        ASSERT_EQ(e->height, c.height);
        int32_t stride = 0;
        const uint32_t* bits = PG_bitmapConstBits(e->bitmap, &stride);
        int bad = 0;
        for (int32_t y = 0; y < c.height; y++)
            for (int32_t x = 0; x < c.width; x++) {
                const uint8_t* r = ref.data() + (size_t(y) * c.width + x) * 4;
                uint32_t want = uint32_t(r[0]) << 16 | uint32_t(r[1]) << 8 | r[2];
                uint32_t got = bits[y * stride + x] & 0xFFFFFFu;
                // The alpha bytes are packed at the image width and have no stride, unlike the
                // bitmap. Mismatches are counted so that a broken case gives one message instead
                // of one per pixel.
                if (got != want || e->alphaBytes[y * c.width + x] != r[3])
                    bad++;
            }
        EXPECT_EQ(bad, 0) << c.label;
    }
}

TEST_F(ImgTest, OwnPngRefusesWhatItDoesNotDrawAndFallsBack)
{
    IMG_setOwnPng(1);
    IF_PngSpec s;
    s.width = 4;
    s.height = 4;
    s.depth = 16;
    s.colourType = 0;
    s.pixels = IF_patternPixels(4, 4, 16, 0, 3);
    store("g16.png", IF_png(s));
    EXPECT_EQ(draw("g16.png"), 1);  // the platform takes it
    EXPECT_EQ(logCount("Failed to decode PNG file g16.png, in PrepareOutput()"), 1);
    // The image was drawn, but through the other path, so it must not carry the own decoder's
    // mode.
    EXPECT_EQ(IMG_lookup("g16.png")->alphaMode == 3, false);

    // Signature, header and end chunk without any image data: the own decoder stops while parsing
    // and the platform cannot draw it either, hence 0.
    IF_Bytes noIdat = IF_pngSignature();
    IF_pngChunk(noIdat, "IHDR", IF_ihdr(2, 2, 8, 6, 0));
    IF_pngChunk(noIdat, "IEND", {});
    store("noidat.png", noIdat);
    EXPECT_EQ(draw("noidat.png"), 0);
    EXPECT_EQ(logCount("Failed to decode PNG file noidat.png, in ParseChunks()"), 1);

    // Interlaced grey 1-bit: not the own decoder's.
    IF_Bytes lace = IF_pngSignature();
    IF_pngChunk(lace, "IHDR", IF_ihdr(8, 8, 1, 0, 1));
    IF_pngChunk(lace, "IDAT", IF_zlib(IF_Bytes(64, 0), 6));
    IF_pngChunk(lace, "IEND", {});
    store("lace1.png", lace);
    // The return value is not checked, because whether the platform draws this image is not the
    // point; only the refusal by the own decoder counts.
    draw("lace1.png");
    EXPECT_EQ(logCount("Failed to decode PNG file lace1.png, in PrepareOutput()"), 1);
}

TEST_F(ImgTest, InflateEqualsZlibOnMutatedStreams)
{
    IF_Bytes raw;
    for (int i = 0; i < 3000; i++)
        raw.push_back(uint8_t((i * 7) ^ (i >> 3)));
    // Level 0 gives stored blocks and -2 fixed codes, while 1 and 9 search for matches with little
    // and with much effort.
    std::vector<IF_Bytes> bases = {IF_zlib(raw, 0), IF_zlib(raw, 1), IF_zlib(raw, 9), IF_zlib(raw, -2)};
    // More room than the 3000 bytes of the original, because a damaged stream may decode to
    // something longer.
    std::vector<uint8_t> ours(8192), theirs(8192);
    for (const IF_Bytes& base : bases) {
        int64_t n = PNG_inflateForTest(base.data(), int64_t(base.size()), ours.data(), int64_t(ours.size()));
        ASSERT_EQ(n, int64_t(raw.size()));
        EXPECT_EQ(std::vector<uint8_t>(ours.begin(), ours.begin() + n), raw);
    }
    // A fixed start value, so a failing round number means the same stream in each run.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1103515245u + 12345u;
        return state >> 8;
    };
    int agreed = 0;
    for (int round = 0; round < 400; round++) {
        IF_Bytes m = bases[size_t(round) % bases.size()];
        int flips = 1 + int(next() % 4);
        for (int f = 0; f < flips; f++)
            m[2 + next() % (m.size() - 2)] ^= uint8_t(1u << (next() % 8));
        // Every seventh stream is cut as well, to no less than the two header bytes.
        if (round % 7 == 0)
            m.resize(2 + next() % (m.size() - 2));
        // zlib on the raw deflate data (no header, no Adler-32: the own decoder checks neither).
        z_stream z{};
        // Negative window bits select raw deflate, so the input below starts after the two header
        // bytes.
        inflateInit2(&z, -15);
        z.next_in = m.data() + 2;
        z.avail_in = uInt(m.size() - 2);
        z.next_out = theirs.data();
        z.avail_out = uInt(theirs.size());
        int zrc = inflate(&z, Z_FINISH);
        int64_t theirLength = int64_t(z.total_out);
        inflateEnd(&z);
        int64_t n = PNG_inflateForTest(m.data(), int64_t(m.size()), ours.data(), int64_t(ours.size()));
        // Lengths and bytes are compared only where zlib reaches the end of the stream; for
        // streams it rejects, nothing is asked of the result. The other conditions are the header
        // rules: method 8, a window size field of at most 7 and no preset dictionary.
        if (zrc == Z_STREAM_END && (m[0] & 0x0F) == 8 && (m[0] >> 4) <= 7 && !(m[1] & 0x20)) {
            ASSERT_EQ(n, theirLength) << round;
            EXPECT_EQ(std::memcmp(ours.data(), theirs.data(), size_t(n)), 0) << round;
            agreed++;
        }
    }
    // Without this the loop would pass even if no mutated stream had been compared.
    EXPECT_GT(agreed, 0);
    // Hand-made refusals: reserved block type, CINFO 8, FDICT, distance before the start, repeat
    // code 16 first.
    const std::vector<IF_Bytes> refused = {
        {0x78, 0x9C, 0x07},                    // BFINAL 1, type 3
        {0x88, 0x9C, 0x03, 0x00},              // CINFO 8
        {0x78, 0xBB, 0x03, 0x00},              // FDICT
        {0x78, 0x9C, 0x03, 0x02, 0x00},        // fixed block: length 3 at distance 1 first
    };
    // In the last entry 0x03 holds the final bit, block type 1 and five zero bits. The low bits 0
    // and 1 of 0x02 complete the 7-bit code 0000001, which is length 3, and five more zeros mean
    // distance 1 while no output exists yet.
    for (const IF_Bytes& r : refused)
        EXPECT_EQ(PNG_inflateForTest(r.data(), int64_t(r.size()), ours.data(), int64_t(ours.size())), -1);
}

// Deflate bits by hand: values least significant bit first, Huffman codes most significant first.
struct BitWriter {
    // Starts with a valid zlib header, so a refusal must come from the bits that follow.
    IF_Bytes bytes{0x78, 0x01};
    // Counts as full, so the first bit opens a new byte instead of changing the header.
    int used = 8;
    void bit(int b)
    {
        if (used == 8) {
            bytes.push_back(0);
            used = 0;
        }
        bytes.back() = uint8_t(bytes.back() | (b & 1) << used++);
    }
    // For header fields and plain numbers: value(2, 2) writes 0 then 1, whereas code(2, 2) writes
    // 1 then 0.
    void value(uint32_t v, int n)
    {
        for (int i = 0; i < n; i++)
            bit(int(v >> i) & 1);
    }
    void code(uint32_t c, int n)
    {
        for (int i = n - 1; i >= 0; i--)
            bit(int(c >> i) & 1);
    }
    IF_Bytes done()
    {
        // Padding of 32 zero bits, so that a decoder meets the bad code itself and not the end of
        // the input.
        for (int i = 0; i < 32; i++)
            bit(0);
        return bytes;
    }
};

TEST_F(ImgTest, InflateRefusesBadCodesCleanly)
{
    std::vector<IF_Bytes> cases;
    {  // fixed codes: a literal, then length symbol 286
        BitWriter w;
        w.value(1, 1);
        w.value(1, 2);
        // Fixed codes for literals 0 to 143 are 8 bits wide and start at 0x30, so 'A' becomes
        // 0x71.
        w.code(0x30 + 'A', 8);
        // Symbols 280 to 287 have the codes 0xC0 to 0xC7, so 0xC6 is 286, which has a code but
        // stands for no length.
        w.code(0xC0 + 6, 8);
        cases.push_back(w.done());
    }
    {  // fixed codes: a literal, length 3, distance symbol 30
        BitWriter w;
        w.value(1, 1);
        w.value(1, 2);
        w.code(0x30 + 'A', 8);
        w.code(1, 7);
        // Fixed distance codes are plain 5-bit numbers; 30 can be written, but only 0 to 29 have a
        // meaning.
        w.code(30, 5);
        cases.push_back(w.done());
    }
    {  // dynamic: HLIT 30 (287 codes)
        BitWriter w;
        w.value(1, 1);
        w.value(2, 2);
        // The field is stored less 257, so 30 announces 287 codes where deflate allows 286.
        w.value(30, 5);
        w.value(0, 5);
        w.value(15, 4);
        cases.push_back(w.done());
    }
    {  // dynamic: HDIST 30 (31 codes)
        BitWriter w;
        w.value(1, 1);
        w.value(2, 2);
        w.value(0, 5);
        // Stored less 1, so 30 announces 31 distance codes, one more than the 30 that exist.
        w.value(30, 5);
        w.value(15, 4);
        cases.push_back(w.done());
    }
    {  // dynamic: repeat code 16 before any length (code lengths: 16 and 0 one bit each)
        BitWriter w;
        w.value(1, 1);
        w.value(2, 2);
        w.value(0, 5);
        w.value(0, 5);
        w.value(0, 4);        // 4 code length codes: 16, 17, 18, 0
        w.value(1, 3);
        w.value(0, 3);
        w.value(0, 3);
        w.value(1, 3);
        // With one bit each, the lower symbol 0 gets code 0 and 16 gets code 1. So this asks to
        // repeat a previous length when there is none.
        w.code(1, 1);         // symbol 16 first
        w.value(0, 2);
        cases.push_back(w.done());
    }
    {  // dynamic: over-subscribed code lengths (three codes of one bit)
        BitWriter w;
        w.value(1, 1);
        w.value(2, 2);
        w.value(0, 5);
        w.value(0, 5);
        w.value(0, 4);
        // Each one-bit code takes half of the code space, so three of them claim one and a half
        // times what there is.
        for (int i = 0; i < 3; i++)
            w.value(1, 3);
        w.value(0, 3);
        cases.push_back(w.done());
    }
    std::vector<uint8_t> out(4096);
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(PNG_inflateForTest(cases[i].data(), int64_t(cases[i].size()), out.data(), int64_t(out.size())), -1)
            << i;
        z_stream z{};
        inflateInit2(&z, -15);
        z.next_in = cases[i].data() + 2;
        z.avail_in = uInt(cases[i].size() - 2);
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        // A check on the hand-made bits too: zlib must not accept any of these streams either.
        EXPECT_NE(inflate(&z, Z_FINISH), Z_STREAM_END) << "zlib refuses case " << i << " too";
        inflateEnd(&z);
    }
}

// ---------------------------------------------------------------- bad images

TEST_F(ImgTest, BadImagesLeaveTheirCauseAndAnEmptyPlace)
{
    std::vector<uint32_t> red(64, 0xFFFF0000u);
    IF_Bytes png = rgbaPng(8, 8, red);
    IF_Bytes gif = IF_gif(8, 8, {255, 0, 0, 0, 0, 255}, {{0, 0, 8, 8, false, std::vector<uint8_t>(64, 1), -1}});
    IF_Bytes jpeg = IF_qtImage("jpeg", 8, 8, red);

    // PNG data ending before the last row: the scanlines of 4 rows in an 8-row header.
    IF_PngSpec half;
    half.width = 8;
    half.height = 4;
    half.pixels = IF_patternPixels(8, 4, 8, 6, 9);
    IF_Bytes shortRows = IF_pngSignature();
    IF_pngChunk(shortRows, "IHDR", IF_ihdr(8, 8, 8, 6, 0));
    // The stream is intact but holds 4 x 33 = 132 bytes, where eight rows of 32 bytes plus a
    // filter byte need 264.
    IF_pngChunk(shortRows, "IDAT", IF_zlib(IF_pngScanlines(half), 6));
    IF_pngChunk(shortRows, "IEND", {});

    IF_Bytes huge = IF_pngSignature();
    // At four bytes per pixel this would be 3.6 GB, with only 100 bytes of data behind it. The
    // size in the header has to be enough for the refusal.
    IF_pngChunk(huge, "IHDR", IF_ihdr(30000, 30000, 8, 6, 0));
    IF_pngChunk(huge, "IDAT", IF_zlib(IF_Bytes(100, 0), 6));
    IF_pngChunk(huge, "IEND", {});

    IF_Bytes bigScreen = gif;
    // Both screen dimensions become 65535, while the image itself stays at 8 x 8.
    bigScreen[6] = bigScreen[7] = bigScreen[8] = bigScreen[9] = 0xFF;

    IF_Bytes wideBmp = IF_qtImage("bmp", 2, 2, std::vector<uint32_t>(4, 0xFF00FF00u));
    wideBmp[18] = 0xA0;  // width 100000 = 0x000186A0
    wideBmp[19] = 0x86;
    wideBmp[20] = 0x01;
    wideBmp[21] = 0x00;

    // A zlib bomb: 1 GiB of zeros behind a 16384 x 16384 header; refused before anything is inflated.
    IF_Bytes bomb = IF_pngSignature();
    IF_pngChunk(bomb, "IHDR", IF_ihdr(16384, 16384, 8, 6, 0));
    {
        z_stream z{};
        deflateInit(&z, 9);
        // One block of 1 MiB is fed 1024 times, so the gigabyte of zeros is never held in memory.
        // It equals 16384 x 16384 x 4, so the header is plausible.
        IF_Bytes zeros(1 << 20, 0), out(1 << 16);
        IF_Bytes packed;
        for (int i = 0; i < 1024; i++) {
            z.next_in = zeros.data();
            z.avail_in = uInt(zeros.size());
            // A full output buffer means that deflate may have more to give, so it is called again
            // before the next block goes in.
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, i == 1023 ? Z_FINISH : Z_NO_FLUSH);
                packed.insert(packed.end(), out.data(), out.data() + (out.size() - z.avail_out));
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        IF_pngChunk(bomb, "IDAT", packed);
    }
    IF_pngChunk(bomb, "IEND", {});

    // The cause is the text that the log must contain after the draw.
    struct Case {
        const char* name;
        IF_Bytes bytes;
        const char* cause;
        int own;    // through the own decoder too
        int local;  // stored as a local file (too big for the RAM disk)
    };
    std::vector<Case> cases = {
        {"cut.png", IF_Bytes(png.begin(), png.begin() + long(png.size() / 2)), "Image failed [cut.png]: ", 1, 0},
        {"cut.gif", IF_Bytes(gif.begin(), gif.begin() + long(gif.size() / 2)), "Image failed [cut.gif]: GIF error", 0, 0},
        {"cut.jpg", IF_Bytes(jpeg.begin(), jpeg.begin() + 40), "Image failed [cut.jpg]: ", 0, 0},
        {"rows.png", shortRows, "Image failed [rows.png]: ", 1, 0},
        {"huge.png", huge, "Image too large [huge.png] 30000x30000", 1, 0},
        {"screen.gif", bigScreen, "Image too large [screen.gif] 65535x65535", 0, 0},
        {"wide.bmp", wideBmp, "Image too large [wide.bmp] 100000x2", 0, 0},
        {"bomb.png", bomb, "Image too large [bomb.png] 16384x16384", 1, 1},
        {"big.png", {}, "Image failed [big.png]: file larger than 65 MiB", 0, 1},
    };
    // The first round sends all cases through the platform decoders, the second repeats those
    // marked for the own PNG decoder.
    for (int own = 0; own < 2; own++) {
        IMG_setOwnPng(own);
        for (Case& c : cases) {
            if (own && !c.own)
                continue;
            IMG_clearCache();
            // The log is reset and its file removed for each case, so that the counts below belong
            // to this draw alone.
            LOG_testReset();
            std::remove((dir_ + "/img_log.txt").c_str());
            if (std::string(c.name) == "big.png") {
                IF_Bytes big = png;
                // An intact PNG padded with zeros to 66 MiB, just over the limit, so only its size
                // can be the reason for the refusal.
                big.resize(size_t(66) << 20, 0);
                storeLocal(c.name, big);
            } else if (c.local) {
                storeLocal(c.name, c.bytes);
            } else {
                store(c.name, c.bytes);
            }
            fill(0, 0, kPage, kPage, 0xFFFFFF);
            EXPECT_EQ(draw(c.name, 0, 0, 8, 8), 0) << c.name << " own " << own;
            EXPECT_GE(logCount(c.cause), 1) << c.name << " own " << own << "\n" << logText();
            // Exactly one line: a single draw makes a single try, whatever the cause.
            EXPECT_EQ(logCount(std::string(" Image file not found [") + c.name + "]"), 1) << c.name;
            EXPECT_EQ(page(), std::vector<uint32_t>(size_t(kPage) * kPage, kWhite)) << c.name;
            ImageCacheEntry* e = IMG_lookup(c.name);
            ASSERT_NE(e, nullptr);
            // The entry of a failed image stays in the cache but holds no bitmap, platform image
            // or alpha bytes, and its size is 0.
            EXPECT_EQ(e->bitmap, nullptr);
            EXPECT_EQ(e->platformImage, nullptr);
            EXPECT_EQ(e->alphaBytes, nullptr);
            EXPECT_EQ(e->width, 0);
            EXPECT_EQ(e->height, 0);
            // Removed from both places, because the second round stores the same names again.
            RA_fileDelete(c.name);
            std::remove((dir_ + "/" + c.name).c_str());
        }
    }
}

TEST_F(ImgTest, NamesLeavingTheFolderAreRefused)
{
    // The control: a plain name in the local folder is drawn, so the refusals below are due to the
    // form of the names.
    storeLocal("ok.bmp", solidBmp(2, 2, 0xFF0000));
    EXPECT_EQ(draw("ok.bmp"), 1);
    // "./x.gif" is refused too, although it would stay inside the folder.
    for (const char* name : {"../x.png", "/etc/x.png", "./x.gif", "sub/../../x.bmp"}) {
        EXPECT_EQ(draw(name), 0) << name;
        EXPECT_GE(logCount(std::string("Image failed [") + name + "]: name leaves the local folder"), 1) << name;
    }
    // The loading indicator's image is a name like any other.
    ASSERT_EQ(PW_publishSurface(kPage, kPage, surfaceChanged, nullptr), 1);
    g_cfg.loading_msg.enable = 1;
    g_cfg.loading_msg.second = 2;
    // The absolute path of the very file that was just drawn by its plain name, so a refusal
    // cannot mean that the file is not there.
    std::string absolute = dir_ + "/ok.bmp";
    std::snprintf(g_cfg.loading_msg.text, sizeof g_cfg.loading_msg.text, "%s", absolute.c_str());
    GW_DrawLoadingIndicator();
    // Four lines come from the names above and the fifth from the indicator.
    EXPECT_GE(logCount("]: name leaves the local folder"), 5);
    EXPECT_EQ(IMG_lookup(absolute.c_str())->width, 0);
}

} // namespace
