// A page-writer page loaded through the real page reader and drawn into the memory bitmap: the
// fixture of the painter tests (buttons, text fields). The engine environment of a test page
// (tests/support/engine_env.h) and the painters' own state (profile, pointer and keys, edit state
// and mailbox, view handler, action executor) are reset before and after each test.
#pragma once

#include "tests/support/teq_writer.h"
#include "tests/support/teq_writer_painters.h"
#include "tests/support/teq_writer_records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <utility>

class PainterPageTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A 200 x 200 white page of version 105 with a red fill and a blue line colour.
    static TW_Buffer newPage();
    // Ends, parses and draws the page (200 to every object). False on a parse failure.
    static bool show(TW_Buffer& page);
    // Sends an event to every object.
    static void notifyAll(int32_t event);
    // Pixel of the memory bitmap (0x00BBGGRR).
    static int32_t pixel(int32_t x, int32_t y);
    static void paint(int32_t x, int32_t y, int32_t colour);
    // Pixels of the colour in the rectangle (both corners included).
    static int32_t count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t colour);
};

// One rule whose value is the literal text and which always holds.
TW_Repaint TW_literalRule(int32_t code, const char* value);
// A rule whose value is a container.
TW_Repaint TW_containerRule(int32_t code, const char* name);
// A release action that writes the literal value to a container.
TW_Action TW_writeContainerAction(int32_t trigger, const char* container, const char* value);
