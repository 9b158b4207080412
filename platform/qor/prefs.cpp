// Host preferences from a map that the runner or a test fills.
#include "internal.hpp"
#include "qor/prefs.h"

#include <algorithm>

namespace {

struct prefs_state {
    std::mutex lock;
    std::unordered_map<qor_symbol *, std::vector<qor_atom>> values;
};

prefs_state &prefs()
{
    static prefs_state *p = new prefs_state;
    return *p;
}

// The first atom of a preference; false when it is unset.
bool first_atom(qor_symbol *name, qor_atom &out)
{
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.values.find(name);
    if (it == p.values.end())
        return false;
    out = it->second.front();
    return true;
}

} // namespace

extern "C" {

QOR_API qor_atom_long preferences_getlong(qor_symbol *name, qor_atom_long fallback)
{
    qor_atom a;
    return first_atom(name, a) && (a.a_type == QOR_A_LONG || a.a_type == QOR_A_FLOAT) ? atom_getlong(&a)
                                                                                          : fallback;
}

QOR_API qor_symbol *preferences_getsym(qor_symbol *name)
{
    qor_atom a;
    return first_atom(name, a) ? atom_getsym(&a) : nullptr;
}

QOR_API qor_err preferences_getatoms(qor_symbol *name, long *count, qor_atom **atoms)
{
    if (!count || !atoms)
        return QOR_ERR_INVALID_PTR;
    *count = 0;
    *atoms = nullptr;
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    auto it = p.values.find(name);
    if (it == p.values.end())
        return QOR_ERR_NONE;
    const std::vector<qor_atom> &v = it->second;
    auto *copy = static_cast<qor_atom *>(sysmem_newptr(long(v.size() * sizeof(qor_atom))));
    if (!copy)
        return QOR_ERR_OUT_OF_MEM;
    std::copy(v.begin(), v.end(), copy);
    *count = long(v.size());
    *atoms = copy;
    return QOR_ERR_NONE;
}

QOR_API qor_err qor_preferences_set(qor_symbol *name, long argc, const qor_atom *argv)
{
    if (!name || argc < 0 || (argc > 0 && !argv))
        return QOR_ERR_INVALID_PTR;
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    if (argc == 0)
        p.values.erase(name);
    else
        p.values[name].assign(argv, argv + argc);
    return QOR_ERR_NONE;
}

QOR_API void qor_preferences_clear(void)
{
    prefs_state &p = prefs();
    std::lock_guard<std::mutex> guard(p.lock);
    p.values.clear();
}

} // extern "C"
