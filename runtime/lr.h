// Language resources (LR_): the table of the current language's texts on the language-resource heap.
#pragma once

// Forgets the language table and its line buffer (their memory goes with the heap's reset).
void LR_resetTable();
