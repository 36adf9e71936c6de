// HD-log viewer (ROFST_): the viewer record of a kind-4 trend macro and its containers.
//
// The viewer (heap 2) is created zeroed with its macro; the HD-log parts fill it. Engine thread only.
#pragma once

#include "runtime/ht.h"

#include <cstdint>

struct TrendCurve;
struct TrendMacro;

// Row c = 1..10 of the cell containers "T[" c "][" d.
struct HdCurveRow {
    int32_t enabled;    // d 11
    int32_t period;     // d 2: 1 "Day", 2 "Month", 3 "Week"
    int32_t column;     // d 4: column in the log file (1..10)
    int32_t stepMode;   // d 17
    char name[40];      // d 5
    char volume[40];    // d 1
    char dirPpo[40];    // d 0
    char triggerPpo[40]; // d 3
    double min, max;    // d 6, 7
    char text9[16], text10[16];
    uint32_t colour;    // d 8
    char prefix[15];    // d 12
    double readoutValue; // d 15
    int32_t readoutTime; // d 16
    TrendCurve* curve;
};

// One file waiting to be loaded (heap 3, in the viewer's pendingFiles list).
struct HdPendingFile {
    int32_t state;   // 1 pending, 0 loaded, -1 failed or not listed, -4 server busy
    int32_t retries; // 99 = give up
    int32_t row;
    int32_t prefixLength;
    char* name;      // relative path (heap 3)
};

#define ROFST_ROWS 10

struct HdLogViewer {
    int32_t Version;
    int32_t NbrCrv;
    int32_t CfgLine;
    int32_t ColDlg;
    uint32_t SelColor;
    int32_t StorTS;
    int32_t OffsetCrv;
    int32_t progress;
    int32_t reRangePending;
    int32_t mouseDownDisabled;
    char scrollToMinDate[16], scrollToMinTime[16], scrollToMaxDate[16], scrollToMaxTime[16];
    HdCurveRow rows[ROFST_ROWS];
    char action[20];
    uint8_t initCount;
    char currentFile[75];
    LinkedList* pendingFiles; // heap 3
    LinkedList* dirList;      // heap 1
    uint32_t dirListMark;
};

// The viewer's variables behind "ROFST_" container names: read into out (256 bytes) or written.
// 1 handled, 0 when the name is an ordinary container.
int ROFST_readIndCO(const char* name, char* out);
int ROFST_writeIndCO(const char* name, const char* value);
// Sets up the viewer of a kind-4 macro that has a chart.
void ROFST_setUp(TrendMacro* macro);
// Forgets the viewer's pending-file list (its heap-3 nodes are not touched).
void ROFST_dropPendingFiles(HdLogViewer* viewer);
