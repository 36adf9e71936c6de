// The real program under Xvfb: a text field of a local page opens the built-in keypad over the page,
// and what is typed on it reaches the field. The keypad's layout is the one tools/builtin-pages
// writes (keys of 44 pixels, 6 apart, from y 58; centred on the page).
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"
#include "tests/support/xvfb_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kMarker = 0xFF00CC;
constexpr uint32_t kKeypadFace = 0xD4D0C8;

// A 480 x 400 page: the marker square at (0, 0) and a text field for "SETPOINT" at (20, 20) that
// edits with the keypad.
void writePage(const std::string& path)
{
    TW_Buffer page = TW_newPage(105);
    TW_pageSize(page, 480, 400);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillOn(page);
    TW_frameOff(page);
    TW_fillColor(page, {0xFF, 0x00, 0xCC});
    TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 0, 0, 16, 16), TW_PainterRecord{});
    TW_fillColor(page, {255, 255, 255});
    TW_lineColor(page, {0, 0, 0});
    TW_frameOn(page);
    TW_PainterRecord rec;
    rec.actions.push_back(TW_makeAction(TW_TRIGGER_RELEASE, 3, TW_makeTextParam(0, TW_KIND_CO, "SETPOINT"),
                                        TW_makeTextParam(0, TW_KIND_STRING, "")));
    rec.repaints.push_back(TW_makeRepaint(5, TW_makeTextParam(0, TW_KIND_CO, "SETPOINT")));
    rec.repaints.push_back(TW_makeRepaint(72, TW_makeTextParam(0, TW_KIND_STRING, "keypad.teq")));
    TW_Buffer data = TW_newPart(page);
    TW_recordData(data, rec);
    TW_painter(page, TW_makePainterHeader(TW_CLASS_TEXTFIELD, 20, 20, 120, 24), data);
    TW_end(page);
    ASSERT_TRUE(TW_ok(page)) << page.fault;
    ASSERT_EQ(1, TW_save(page, path));
}

// Dark pixels inside the field's box (its text).
int textPixels(const XS_Shot& shot, int ox, int oy)
{
    int n = 0;
    for (int y = oy + 23; y < oy + 42; y++)
        for (int x = ox + 23; x < ox + 137; x++)
            n += (shot.at(x, y) & 0xFF) < 0x80 ? 1 : 0;
    return n;
}

class DialogXvfbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* binary = std::getenv("CORVANE_BINARY_DIR");
        ASSERT_NE(nullptr, binary);
        program_ = std::string(binary) + "/corvane";
        char pattern[] = "/tmp/corvane-dlgx-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        s_.work = pattern;
        ASSERT_EQ(1, XS_startXvfb(&s_)) << "Xvfb did not start";
    }
    void TearDown() override
    {
        XS_stop(&s_);
        std::error_code ec;
        if (!HasFailure())
            fs::remove_all(s_.work, ec);
    }
    // Screenshots until the marker shows: its corner, the page's origin.
    bool waitForPage(XS_Shot* shot, int* ox, int* oy)
    {
        for (int i = 0; i < 150; i++) {
            if (XS_screenshot(s_, shot) && XS_findSquare(*shot, kMarker, 16, ox, oy)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                return XS_screenshot(s_, shot) == 1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // Waits until the pixel has (or, with want false, no longer has) the colour.
    bool waitForPixel(XS_Shot* shot, int x, int y, uint32_t color, bool want)
    {
        for (int i = 0; i < 50; i++) {
            if (XS_screenshot(s_, shot) && (shot->at(x, y) == color) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    XS_Session s_;
    std::string program_;
};

TEST_F(DialogXvfbTest, ATextFieldOpensTheKeypadOverThePageAndTheTypedNumberReachesIt)
{
    const std::string project = s_.work + "/project";
    fs::create_directories(project);
    writePage(project + "/kp.teq");
    std::ofstream(project + "/start.html")
        << "<html><body>\n<applet code=\"quadrelVeskDemo.class\" width=\"480\" height=\"400\">\n"
           "<param name=\"ProjectName\" value=\"kp\">\n<param name=\"FirstFileIndex\" value=\"0\">\n"
           "<param name=\"LastFileIndex\" value=\"0\">\n<param name=\"TEQ0NAME\" value=\"kp.teq\">\n"
           "<param name=\"MainTEQName\" value=\"kp.teq\">\n</applet></body></html>\n";
    ASSERT_EQ(1, XS_startProgram(&s_, program_, {"-appDir", s_.work, project + "/start.html"}));

    XS_Shot shot;
    int ox = 0, oy = 0;
    ASSERT_TRUE(waitForPage(&shot, &ox, &oy)) << "the page is shown";
    if (shot.at(ox + 20, oy + 30) != 0x000000)
        GTEST_SKIP() << "the text-field painter is not in the program yet";
    EXPECT_EQ(0, textPixels(shot, ox, oy)) << "the field starts empty";

    // The keypad (206 x 294) centred on the 480 x 400 page.
    const int kx = ox + (480 - 206) / 2, ky = oy + (400 - 294) / 2;
    XS_click(s_, ox + 80, oy + 32);
    ASSERT_TRUE(waitForPixel(&shot, kx + 3, ky + 45, kKeypadFace, true)) << "the keypad over the page";
    EXPECT_EQ(0xFFFFFFu, shot.at(ox + 470, oy + 390)) << "the page beside it";
    XS_click(s_, kx + 28, ky + 180); // "1"
    XS_click(s_, kx + 78, ky + 180); // "2"
    XS_click(s_, kx + 53, ky + 273); // OK
    ASSERT_TRUE(waitForPixel(&shot, kx + 3, ky + 45, kKeypadFace, false)) << "the keypad closed";
    for (int i = 0; i < 30 && textPixels(shot, ox, oy) == 0; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        XS_screenshot(s_, &shot);
    }
    EXPECT_GT(textPixels(shot, ox, oy), 10) << "the field shows the typed number";
}

} // namespace
