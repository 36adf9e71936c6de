// Calls of the button and text-field painters into other modules (MPI_).
#include "engine/painters/mpi.h"

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
#include "engine/values/ppo.h"
#include "engine/values/tcr.h"
#include "engine/values/val.h"
#include "graphics/img.h"
#include "runtime/str.h"

#include <cstring>

void MPI_setColourKeyOverride(int32_t colour)
{
    IMG_setColourKeyOverride(colour);
}

int MPI_imageSize(const char* name, int16_t* width, int16_t* height)
{
    *width = 0;
    *height = 0;
    // The size is zeroed before this call, so a caller reads 0 by 0 unless the image cache writes
    // something else.
    return IMG_getSize(name, width, height);
}

int MPI_imageAlternatives(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch, const char* name)
{
    return DRAW_imageAlternativesAt(x, y, width, height, stretch, name);
}

void MPI_boolText(char* value)
{
    VAL_boolText(value);
}

const char* MPI_unitOf(const VarRef* ref)
{
    return VAL_getUnit(ref);
}

int MPI_setPpoValue(const char* name, const char* value)
{
    // A null name or value skips the lookup and gives 0, the same answer as for a name that has no
    // entry, so the caller cannot tell these cases apart.
    PpoEntry* entry = name && value ? PPO_find(name) : nullptr;
    return entry ? PPO_setValue(value, entry, nullptr) : 0;
}

int MPI_checkRange(const char* max, char* value, const char* tag, const char* min)
{
    return VAL_checkRange(max, value, tag, min, 1);
}

int MPI_symbolLimits(const char* name, const char** min, const char** max, const char** format)
{
    *min = *max = *format = nullptr;
    // All three outputs are already null here, so a null name or a value without an entry returns
    // 0 with no old pointers left in them. With an entry the answer is 1 even if single texts are
    // null.
    const TcrEntry* entry = name ? TCR_findForPpo(name) : nullptr;
    if (!entry)
        return 0;
    *min = TCR_minText(entry);
    *max = TCR_maxText(entry);
    *format = TCR_getField(entry, 2);
    return 1;
}

void MPI_keypadPreset()
{
    KP_setFresh(1);
}
