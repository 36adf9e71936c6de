// Set-up shared by the fuzz targets (FZ_): one call at the top of LLVMFuzzerTestOneInput.
//
// The first call makes an offscreen Qt application, sets the C locale for numbers and case folding,
// makes a private folder for this run (removed at exit) and points the application and local-file
// folders at it. Every call then puts the modules back as a fresh start would (their *_testReset
// hooks, the default settings with small arenas, an empty object table and view state, the test
// clock), so that no input depends on what an earlier one left behind.
//
// The same targets build as libFuzzer programs (CORVANE_FUZZ, clang) and as replay programs (g++,
// fuzz/support/replay_main.cpp) that ctest runs over the committed reproducers and generated seeds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Resets every module; makes the application and the private folder on the first call.
void FZ_reset();
// The private folder of this run, ending in '/'.
const char* FZ_dir();
// Writes the bytes into the private folder under name: the full path ("" when it could not be written).
std::string FZ_writeFile(const char* name, const uint8_t* data, size_t size);
// The whole file at path ("" when missing).
std::string FZ_readFile(const std::string& path);
// Ends the run as a finding: prints what broke (libFuzzer then keeps the input).
[[noreturn]] void FZ_fail(const char* what, const std::string& detail = std::string());

// Seeds: a target may write its starting inputs from readable code (the page writer, small
// generators) with
//     FZ_SEEDS { FZ_seed("rectangle", bytes); ... }
// Its replay program runs them with --seeds DIR (the build does, into build/fuzz-seeds/<target>/).
#define FZ_SEEDS void FZ_writeSeeds()
void FZ_writeSeeds(); // a target without FZ_SEEDS writes none
// Where FZ_seed writes (the replay program sets it).
void FZ_setSeedDir(const char* dir);
// Writes one seed file named name into the seed folder.
void FZ_seed(const char* name, const std::string& bytes);

// Reads the input as a small record: consume from the front, the rest stays for the parser.
struct FZ_Input {
    const uint8_t* data;
    size_t size;
    uint8_t byte() // 0 when used up
    {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
};
