// Calls of the button and text-field painters into other modules (MPI_).
#include "engine/painters/mpi.h"

#include "engine/objects/ob.h"
#include "engine/values/co.h"
#include "engine/values/kp.h"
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
    return IMG_getSize(name, width, height);
}

int MPI_imageAlternatives(int32_t x, int32_t y, int32_t width, int32_t height, int32_t stretch, const char* name)
{
    return DRAW_imageAlternativesAt(x, y, width, height, stretch, name);
}

// Interim: the value formats have no boolean text yet.
void MPI_boolText(char* value)
{
    STR_copyMax(std::strcmp(value, "0") == 0 ? "false" : "true", 256, value);
}

// Interim: containers only; the symbol file cannot give a process value's unit yet.
const char* MPI_unitOf(const VarRef* ref)
{
    if (!ref || !ref->name)
        return nullptr;
    if (ref->kind == OB_KIND_CO || ref->kind == OB_KIND_PASSWORDCONTAINER)
        return CO_getUnit(ref->name);
    return nullptr;
}

// Interim: the value store cannot be set from here yet; the next poll brings the value.
int MPI_setPpoValue(const char*, const char*)
{
    return 0;
}

// Interim: no entry checks yet; every entry is accepted as it is.
int MPI_checkRange(const char*, char*, const char*, const char*)
{
    return 1;
}

// Interim: the symbol file cannot be asked for limits yet.
int MPI_symbolLimits(const char*, const char** min, const char** max, const char** format)
{
    *min = *max = *format = nullptr;
    return 0;
}

void MPI_keypadPreset()
{
    KP_setFresh(1);
}
