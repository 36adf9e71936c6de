// Page operators (OP_): the calculator behind action type 21.
//
// The action's source names an operator by text; up to three extra operands give the operand texts
// a, b and c; the result text is written to the target. Everything is text in and text out, numbers
// are read and printed in the C locale whatever the process locale is, and integer arithmetic wraps
// on 32 bits. An operator that produces nothing (unknown name, missing or unreadable operand,
// division by zero) leaves the result empty, and the empty text is written.
//
// Called by the action executor (engine/actions/act.h) on the engine thread; OP_compute is also the
// fuzzing entry point.
#pragma once

#include <cstdint>

struct ActionRecord;

// Size of the result buffer (255 characters and a NUL).
#define OP_RESULT_SIZE 256

// Carries out an operator action: reads op and the operands, computes into result (OP_RESULT_SIZE
// bytes, emptied first) and writes it to the target. 1 when op and a exist (the action counts), 0
// when either is missing (nothing written).
int OP_execute(const ActionRecord* action, char* result);

// The operator on texts: b and c are null when the action has fewer operands; target is the
// target's current text for BSET and BCLR (null: 0). The result goes to result (OP_RESULT_SIZE bytes,
// emptied first).
void OP_compute(const char* op, const char* a, const char* b, const char* c, const char* target,
                char* result);

// 1 when the operator reads the target's current text (BSET, BCLR).
int OP_readsTarget(const char* op);

// The stamp t (decimal seconds since 1970) as UTC text in one of the modes 0-7 (DD.MM.YY ...
// HH:MM:SS; other modes as 7) into result (OP_RESULT_SIZE bytes). 1, or 0 (result empty) when t
// cannot be broken down.
int OP_convertUTS2TXT(const char* t, int32_t mode, char* result);
// The text read in mode 0-7 over the base stamp broken down as UTC, counted back to seconds since
// 1970 (a result outside 0..2147483647 gives the base). 1 and *stamp, or 0 on a bad mode, a pattern
// that does not match or a month outside 1..12 (reported).
int OP_convertTXT2UTS(int64_t base, int32_t mode, const char* text, int64_t* stamp);

// The limited messages (the operator ones and the executor's unknown action type) each stop after
// 10 lines for the life of the process.
#define OP_MSG_DIVISION 0
#define OP_MSG_MODULO 1
#define OP_MSG_DIV 2
#define OP_MSG_BASE64HENC 3
#define OP_MSG_UNKNOWN_ACTION 4
// 1 while the message of that counter may still be logged (this call counted), else 0.
int OP_takeMessage(int32_t counter);
// Tests only (the engine never calls it): starts the counts again.
void OP_testResetMessages();
