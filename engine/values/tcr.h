// Symbol file (TCR_).
#pragma once

// Drops the symbol-file tables and clears the symbol-file-in-use flag.
void TCR_clear();
