// Buffered input streams over HTTP (BIS_). Only the percent decoder of ReadFile values is here so
// far. Engine thread only.
#pragma once

// Decodes percent escapes in place: every '%' followed by two hexadecimal digits whose value is not
// 0 becomes that byte; any other '%' and the characters after it stay. Texts of 2 characters or
// less and texts without '%' are left alone.
void BIS_decodePercent(char* text);
