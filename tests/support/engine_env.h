// The engine environment of the engine tests (EE_): fresh settings, arenas, RAM disk, file layer,
// error state and containers, and on top of that the graphics port, the object table and the view
// and page-reader state a test page is loaded and drawn with. Called from test fixtures on the test
// thread, in SetUp and TearDown.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// Empties the object table: no objects, no focus, no current or modal object, no modal layer.
void EE_resetObjectTable();

// Settings at their defaults, arenas dropped, both heaps cleared, the RAM disk made again, the file
// layer, the error state and all containers reset.
void EE_setUpEngine();

// EE_setUpEngine, then no window surface, a fresh graphics port, an empty object table, a view at
// scale 1 without a dialog and a page reader that loads "page.teq" as a page with the built-in
// painters.
void EE_setUpPage();

// Undoes EE_setUpPage: empty object table, fresh graphics port, error state and containers reset, no
// page path, settings at their defaults and the arenas dropped.
void EE_tearDownPage();

// A page load from a controller: the server files, file layer, RAM disk, error state, start-page
// reader, containers, loader, window surface and graphics port reset, the server-file back end of the
// stream layer set up, no page or dialog request pending, the view cleared and the engine running.
// Settings are the caller's (set them before).
void EE_setUpLoad();

// Undoes EE_setUpLoad: engine stopped, view cleared, server files, file layer, error state and loader
// reset.
void EE_tearDownLoad();

// One entry of the key queue: the key name ("" for a character), the code (0 for a named key) and
// the value.
struct EE_Key {
    std::string name;
    int32_t code;
    int32_t value;
    bool operator==(const EE_Key& o) const { return name == o.name && code == o.code && value == o.value; }
};

// Prints k as {"name", code, value} for test failures.
std::ostream& operator<<(std::ostream& os, const EE_Key& k);

// The entries of the key queue in order; the queue is then empty.
std::vector<EE_Key> EE_drainKeys();

// The own HTTP client's settings for a test against a local peer: no debug output, keep-alive,
// HTTP/1.1, no cookie, connectMs to connect and ioMs to receive or send; the log off and the
// code-page table made. The caller saves g_cfg first and puts it back.
void EE_setUpClient(int32_t connectMs, int32_t ioMs);
