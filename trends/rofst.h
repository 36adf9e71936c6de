// HD-log viewer (ROFST_).
#pragma once

// The viewer's variables behind "ROFST_" container names: read into out (256 bytes) or written.
// 1 handled, 0 when the name is an ordinary container.
int ROFST_readIndCO(const char* name, char* out);
int ROFST_writeIndCO(const char* name, const char* value);
