// Seed files of the fuzz targets.
#include "fuzz/support/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {
// Writes named seed files into a folder set beforehand and ends the program with status 1 when one
// cannot be written.
std::string s_seedDir;
}

// Weak, so a target's own FZ_SEEDS definition replaces it at link time.
__attribute__((weak)) void FZ_writeSeeds() {}

void FZ_setSeedDir(const char* dir)
{
    s_seedDir = dir ? dir : "";
    if (!s_seedDir.empty() && s_seedDir.back() != '/')
        s_seedDir += '/';
}

void FZ_seed(const char* name, const std::string& bytes)
{
    std::string path = s_seedDir + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write seed %s\n", path.c_str());
        std::exit(1);
    }
}
