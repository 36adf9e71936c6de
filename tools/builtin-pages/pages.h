// The program's own dialog pages, written with the page writer (BP_).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BP_File {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Writes every built-in dialog page. 1, or 0 with the page writer's reason in fault.
int BP_writePages(std::vector<BP_File>* files, std::string* fault);
