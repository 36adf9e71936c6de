// TEQ page seeds from the page writer and the page parse of the TEQ fuzz targets.
#include "fuzz/support/fuzz_teq.h"

#include "fuzz/support/fuzz_support.h"

#include "engine/teq/teqif.h"
#include "runtime/fs.h"
#include "tests/support/teq_ramdisk.h"
#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <string>

// Runs one page image through the TEQ parser and builds the pages that serve as its seeds.
// FZ_parseTeq opens the bytes through the RAM disk, parses them, closes the stream and returns the
// parser's result; failing to open the page counts as a finding. FZ_writeTeqSeeds composes pages
// with the TW_ writer, and seedPage finishes, checks and stores each of them through FZ_seed.
// FZ_reset has to run before a parse, as it sets up the RAM disk.
int FZ_parseTeq(const uint8_t* data, size_t size, uint8_t loadMode)
{
    TeqIF_state()->loadMode = loadMode;
    int32_t stream = TW_openFromRamDisk("fuzz.teq", data, size);
    if (stream < 0)
        FZ_fail("open the page");
    int rc = TeqIF_parse(stream);
    FS_close(stream);
    return rc;
}

namespace {

void seedPage(const char* name, int prefix, TW_Buffer& page)
{
    // Of the versions written here, only 105 gets the closing record.
    if (page.version > 104)
        TW_end(page);
    // A writer fault stops the run, so a badly built page is not stored as a seed.
    if (!TW_ok(page))
        FZ_fail("seed page", std::string(name) + ": " + page.fault);
    std::string bytes;
    std::string file = name;
    // Puts one choice byte ahead of the page: prefix 2 turns shapes_v105 into shapes_v105_pick2,
    // whose first byte is 2. A negative prefix stores the page alone.
    if (prefix >= 0) {
        bytes += static_cast<char>(prefix);
        file += "_pick" + std::to_string(prefix);
    }
    bytes.append(page.bytes.begin(), page.bytes.end());
    FZ_seed(file.c_str(), bytes);
}

TW_Buffer basePage(int32_t version)
{
    TW_Buffer page = TW_newPage(version);
    TW_pageSize(page, 320, 240);
    TW_backgroundColor(page, {255, 255, 255});
    TW_fillColor(page, {255, 0, 0});
    TW_lineColor(page, {0, 0, 255});
    return page;
}

} // namespace

void FZ_writeTeqSeeds(int prefix)
{
    TW_PainterRecord plain;
    // Gets repaints and an action below while plain stays as constructed, so the seeds hold
    // painters with and without rules.
    TW_PainterRecord ruled;
    TW_Repaint colour = TW_makeRepaint(39, TW_makeTextParam(0, TW_KIND_STRING, "#00FF00"));
    colour.comparison = TW_makeComparison(1, TW_makeOperand(TW_KIND_CO, "alarm"), TW_makeOperand(TW_KIND_STRING, "1"));
    ruled.repaints.push_back(colour);
    ruled.repaints.push_back(TW_makeRepaint(45, TW_makeTextParam(0, TW_KIND_STRING, "1")));
    TW_Action write = TW_makeAction(TW_TRIGGER_RELEASE, 2, TW_makeTextParam(0, TW_KIND_CO, "run"),
                                    TW_makeTextParam(0, TW_KIND_STRING, "1"));
    ruled.actions.push_back(write);

    // The same shapes in four versions give the parser comparable pages on both sides of the
    // closing record's limit at 104.
    for (int32_t version : {105, 104, 100, 99}) {
        TW_Buffer page = basePage(version);
        TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 10, 100, 40), plain);
        TW_rectangle(page, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 120, 10, 60, 40), ruled);
        TW_lineFromTo(page, {5, 100}, {200, 120}, plain);
        TW_oval(page, TW_makePainterHeader(TW_CLASS_XOVAL, 30, 150, 40, 30), plain);
        TW_polygon(page, true, {{200, 150}, {260, 160}, {230, 220}, {190, 200}}, plain);
        TW_polygon(page, false, {{10, 230}, {60, 200}, {110, 230}}, plain);
        TW_defaultText(page, 150, 60, 120, 20, "Tank level");
        seedPage(("shapes_v" + std::to_string(version)).c_str(), prefix, page);
    }

    TW_Buffer fonts = basePage(105);
    TW_lineWidth(fonts, 3);
    TW_lineStyle(fonts, 1);
    TW_font32(fonts, TW_makeFont("Arial", 1, 16));
    TW_defaultText(fonts, 10, 10, 200, 30, "Bold text");
    TW_font32(fonts, TW_makeFont("Courier New", 6, 9));
    TW_defaultText(fonts, 10, 50, 200, 30, "Italic underlined");
    TW_frameOff(fonts);
    TW_fillOff(fonts);
    TW_rectangle(fonts, TW_makePainterHeader(TW_CLASS_XRECTANGLE, 10, 100, 50, 50), plain);
    TW_layerPageName(fonts, TW_LAYER_BACKGROUND, "background.teq");
    TW_noOp(fonts);
    seedPage("fonts_layers_v105", prefix, fonts);

    // Starts from TW_newPage instead of basePage, so no page size or colours precede the old
    // elements.
    TW_Buffer legacy = TW_newPage(99);
    TW_legacyTwoPoints(legacy, 7, {10, 10}, {80, 60});
    TW_legacyTwoPoints(legacy, 8, {90, 10}, {150, 60});
    TW_legacyTwoPoints(legacy, 10, {10, 70}, {80, 120});
    TW_legacyPointList(legacy, {{100, 100}, {150, 120}, {120, 160}});
    TW_font11(legacy, "Arial", 0, 12);
    TW_legacyTextAt(legacy, 12, {10, 200}, "old text");
    TW_legacyTextIn(legacy, 14, {10, 210}, {150, 230}, "boxed");
    seedPage("legacy_elements_v99", prefix, legacy);

    // Painters are given by class name as well as by number, so the seeds cover both forms.
    TW_Buffer named = basePage(105);
    TW_rectangle(named, TW_makeNamedPainterHeader("XRectangleP", 10, 10, 30, 30), plain);
    TW_painter(named, TW_makePainterHeader(77, 50, 50, 20, 20), TW_newPart(named)); // unknown class
    TW_defaultOval(named, 100, 100, 40, 20);
    TW_defaultPoints(named, "DefaultPolylineP", {{0, 0}, {50, 50}, {100, 0}});
    seedPage("named_and_unknown_v105", prefix, named);
}
