// Arrays of symbols.
#include "qor/symbolarray.h"

#include <algorithm>
#include <cstring>

extern "C" {

// Sorts symbols in place by the byte order of their names, keeping equal ones in their original
// order.
QOR_API qor_err symbolarray_sort(long ac, qor_symbol **av)
{
    if (ac <= 0)
        return QOR_ERR_NONE;
    if (!av)
        return QOR_ERR_INVALID_PTR;
    std::stable_sort(av, av + ac, [](const qor_symbol *a, const qor_symbol *b) {
        // Null entries go last and compare equal.
        if (!a || !b)
            return a && !b;
        return std::strcmp(a->s_name, b->s_name) < 0;
    });
    return QOR_ERR_NONE;
}

} // extern "C"
