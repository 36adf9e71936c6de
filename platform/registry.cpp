// Stands in for: the class library's profile functions on the registry key HKEY_CURRENT_USER\Software\DVK\Corvane (GetProfileInt, WriteProfileInt, GetProfileBinary, WriteProfileBinary).
#include "platform/registry.h"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstring>

namespace {

// Stores numbers and byte blocks under one settings section, and builds the window placement
// record on top of the byte blocks. Each access opens its own QSettings and maps the name to a
// section key here, with a null name treated as empty; writes and removals end in a sync whose
// status becomes the result. Placements are checked both before writing and after reading, so a
// record that fails the check is neither stored nor handed out.
QString key(const char* name)
{
    return QStringLiteral(PR_SECTION "/") + QString::fromLatin1(name ? name : "");
}

int synced(QSettings& settings)
{
    settings.sync();
    return settings.status() == QSettings::NoError ? 1 : 0;
}

void putLe32(uint8_t* out, int32_t value)
{
    // Shifting the unsigned form keeps the byte order independent of the machine: -2 is stored as
    // FE FF FF FF.
    uint32_t v = static_cast<uint32_t>(value);
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

int32_t getLe32(const uint8_t* in)
{
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more shifted
    // by 24 would not fit a signed int.
    uint32_t v = static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
                 static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
    return static_cast<int32_t>(v);
}

bool withinLimit(int32_t value)
{
    return value >= -PR_PLACEMENT_LIMIT && value <= PR_PLACEMENT_LIMIT;
}

} // namespace

int32_t PR_getInt(const char* name, int32_t defaultValue)
{
    QSettings settings(QStringLiteral(PR_ORGANISATION), QStringLiteral(PR_APPLICATION));
    QVariant value = settings.value(key(name));
    if (!value.isValid())
        return defaultValue;
    bool ok = false;
    // The INI format hands values back as text, so the number is parsed here and ok tells digits
    // from other text.
    int number = value.toInt(&ok);
    return ok ? static_cast<int32_t>(number) : defaultValue;
}

int PR_setInt(const char* name, int32_t value)
{
    QSettings settings(QStringLiteral(PR_ORGANISATION), QStringLiteral(PR_APPLICATION));
    settings.setValue(key(name), static_cast<int>(value));
    return synced(settings);
}

int32_t PR_getBinary(const char* name, void* buffer, int32_t size)
{
    QSettings settings(QStringLiteral(PR_ORGANISATION), QStringLiteral(PR_APPLICATION));
    QVariant value = settings.value(key(name));
    if (!value.isValid())
        return -1;
    QByteArray bytes = value.toByteArray();
    if (bytes.size() > 0x7FFFFFFF)
        return -1;
    int32_t length = static_cast<int32_t>(bytes.size());
    // All or nothing: a value longer than size leaves the buffer untouched, and a null buffer just
    // asks for the length.
    if (buffer && length <= size)
        std::memcpy(buffer, bytes.constData(), static_cast<size_t>(length));
    return length;
}

int PR_setBinary(const char* name, const void* data, int32_t size)
{
    // Size 0 with a non-null pointer passes and stores an empty value.
    if (!data || size < 0)
        return 0;
    QSettings settings(QStringLiteral(PR_ORGANISATION), QStringLiteral(PR_APPLICATION));
    settings.setValue(key(name), QByteArray(static_cast<const char*>(data), size));
    return synced(settings);
}

int PR_remove(const char* name)
{
    QSettings settings(QStringLiteral(PR_ORGANISATION), QStringLiteral(PR_APPLICATION));
    settings.remove(key(name));
    return synced(settings);
}

int PR_placementName(int32_t instance, char* name, int32_t size)
{
    if (!name || size <= 0)
        return 0;
    // Instance 3 gives "WP3"; zero and negative instances share plain "WP".
    int n = instance > 0 ? std::snprintf(name, static_cast<size_t>(size), "WP%d", instance)
                         : std::snprintf(name, static_cast<size_t>(size), "WP");
    // snprintf returns the length it wanted, without the terminator, so n equal to size already
    // means cut text: "WP12" needs size 5. A cut name is emptied, as it could match another
    // instance's.
    if (n < 0 || n >= size) {
        name[0] = '\0';
        return 0;
    }
    return n;
}

int PR_isPlacementValid(const PR_WindowPlacement* p)
{
    if (!p || p->length != PR_PLACEMENT_SIZE)
        return 0;
    // Strict comparison also rejects rectangles of zero width or height.
    if (p->right <= p->left || p->bottom <= p->top)
        return 0;
    const int32_t coordinates[] = {p->minX, p->minY, p->maxX, p->maxY, p->left, p->top, p->right, p->bottom};
    for (int32_t c : coordinates) {
        if (!withinLimit(c))
            return 0;
    }
    return 1;
}

int PR_readPlacement(int32_t instance, PR_WindowPlacement* placement)
{
    if (!placement)
        return 0;
    // Enough for "WP", ten digits and the terminator, so the name always fits.
    char name[16];
    PR_placementName(instance, name, sizeof name);
    uint8_t bytes[PR_PLACEMENT_SIZE];
    // A longer stored value copies nothing and a shorter one fills just part of bytes; both return
    // a length other than 44 and are rejected.
    if (PR_getBinary(name, bytes, sizeof bytes) != PR_PLACEMENT_SIZE)
        return 0;
    PR_WindowPlacement p;
    // This order is the stored layout, four bytes a field: showCmd lies at offset 8, left at
    // offset 28. PR_writePlacement must list the fields in the same order.
    int32_t* fields[] = {&p.length, &p.flags, &p.showCmd, &p.minX, &p.minY, &p.maxX,
                         &p.maxY,   &p.left,  &p.top,     &p.right, &p.bottom};
    for (int i = 0; i < 11; i++)
        *fields[i] = getLe32(bytes + 4 * i);
    // Decoding into a local record leaves the caller's one unchanged when the check fails.
    if (!PR_isPlacementValid(&p))
        return 0;
    *placement = p;
    return 1;
}

int PR_writePlacement(int32_t instance, const PR_WindowPlacement* p)
{
    if (!PR_isPlacementValid(p))
        return 0;
    char name[16];
    PR_placementName(instance, name, sizeof name);
    const int32_t fields[] = {p->length, p->flags, p->showCmd, p->minX,  p->minY,  p->maxX,
                              p->maxY,   p->left,  p->top,     p->right, p->bottom};
    uint8_t bytes[PR_PLACEMENT_SIZE];
    for (int i = 0; i < 11; i++)
        putLe32(bytes + 4 * i, fields[i]);
    return PR_setBinary(name, bytes, sizeof bytes);
}
