// Drawing one page into an 800 x 480 memory bitmap: a full redraw of 2000 filled rectangles, 2000
// lines and 500 texts, and a partial update of 100 of them. Reported in microseconds per frame.
#include "graphics/draw.h"
#include "graphics/font.h"
#include "graphics/gw.h"
#include "platform/window.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Rectangles, lines and texts share this record. For a line, w and h are not a size but its second
// point, drawn from the same 800 x 480 range as the first.
struct Item {
    int32_t x, y, w, h;
    int32_t color;
    int32_t lineType, width;
    char text[24];
};

struct Page {
    std::vector<Item> rects, lines, texts;
};

// A fixed page: the same sizes and places on every run.
Page makePage()
{
    Page page;
    uint32_t seed = 12345;
    // Returns 0 to limit - 1 from a generator that wraps at 32 bits. The shift drops the low 8
    // bits, which repeat after short periods in a generator of this kind.
    auto next = [&](uint32_t limit) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % limit);
    };
    for (int i = 0; i < 2000; i++) {
        Item r{next(760), next(450), 4 + next(40), 4 + next(30), next(0xFFFFFF), 0, 1, ""};
        page.rects.push_back(r);
        // Of every eight lines, numbers 0 and 4 get line type 1, and number 0 also gets width 2;
        // over 2000 lines that makes 500 and 250.
        Item l{next(800), next(480), next(800), next(480), next(0xFFFFFF), i % 4 == 0 ? 1 : 0,
               i % 8 == 0 ? 2 : 1, ""};
        page.lines.push_back(l);
    }
    for (int i = 0; i < 500; i++) {
        Item t{next(700), next(460), 100, 18, next(0xFFFFFF), 0, 0, ""};
        // The longest text, such as "Value 499: 999.9", takes 17 bytes with its terminator, so the
        // 24-byte field does not cut it.
        std::snprintf(t.text, sizeof t.text, "Value %d: %d.%d", i, next(1000), next(10));
        page.texts.push_back(t);
    }
    return page;
}

void drawRect(const Item& r)
{
    DRAW_fillRectColor(r.color, r.x, r.y, r.w, r.h);
}

void drawLine(const Item& l)
{
    DRAW_line(l.x, l.y, l.w, l.h, l.lineType, l.color, l.width, 0);
}

void drawText(const Item& t, const FontEntry* font)
{
    DRAW_selectFont(font);
    DRAW_textInBox(t.color, t.text, t.x, t.y, t.w, t.h, 0x04);
}

void setUpSurface()
{
    PW_withdrawSurface();
    GW_testReset();
    GW_state()->pageWidth = 800;
    GW_state()->pageHeight = 480;
    GW_BeginRedraw();
}

void BM_FullRedraw(benchmark::State& state)
{
    const Page page = makePage();
    setUpSurface();
    // Looked up once before the loop, so the timing covers selecting the font for each text but
    // not finding it.
    const FontEntry* font = FONT_get(12, 0, "Arial");
    for (auto _ : state) {
        GW_BeginRedraw();
        DRAW_clearScreen();
        for (const Item& r : page.rects)
            drawRect(r);
        for (const Item& l : page.lines)
            drawLine(l);
        for (const Item& t : page.texts)
            drawText(t, font);
        GW_EndRedraw();
    }
    GW_testReset();
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

void BM_PartialUpdate(benchmark::State& state)
{
    const Page page = makePage();
    setUpSurface();
    const FontEntry* font = FONT_get(12, 0, "Arial");
    for (auto _ : state) {
        GW_BeginRedraw();
        // The first 40 rectangles, 40 lines and 20 texts make up the 100 items. There is no
        // clearing here, so each pass paints the same items over the last.
        for (int i = 0; i < 40; i++)
            drawRect(page.rects[static_cast<size_t>(i)]);
        for (int i = 0; i < 40; i++)
            drawLine(page.lines[static_cast<size_t>(i)]);
        for (int i = 0; i < 20; i++)
            drawText(page.texts[static_cast<size_t>(i)], font);
        GW_EndRedraw();
    }
    GW_testReset();
}
BENCHMARK(BM_PartialUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads this variable while the application object is constructed, so it must be set before
    // that. A platform chosen by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    // Comes after the application object because Qt on Unix takes the locale from the environment
    // when it is constructed.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_CTYPE, "C");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
