// Bounded string and text helpers (STR_, TXT_).
#pragma once

#include <cstddef>
#include <cstdint>

// Copies source into destination of size bytes: whole when it is shorter than size, else size - 1
// characters and a NUL. Nothing when size <= 0. Returns destination.
char* STR_copyMax(const char* source, int size, char* destination);
