// The TEQ page reader with the real painter factory: any bytes as a page in the RAM disk, parsed as
// the page loader parses a downloaded page. The objects it made stay consistent with the table.
#include "fuzz/support/fuzz_support.h"
#include "fuzz/support/fuzz_teq.h"

#include "engine/objects/ob.h"
#include "engine/teq/teqif.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    FZ_reset();
    FZ_parseTeq(data, size, TEQIF_LOAD_PAGE);
    const ObjectTable* t = OB_table();
    if (t->count < 0 || t->count > static_cast<int32_t>(sizeof t->objects / sizeof t->objects[0]))
        FZ_fail("object count", std::to_string(t->count));
    return 0;
}

FZ_SEEDS { FZ_writeTeqSeeds(-1); }
