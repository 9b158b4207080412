// Drag records and their drop.
#include "internal.hpp"
#include "qor/drag.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// Keeps a role, a file name and a list of receivers, each paired with the message it is to get.
// Receivers are added first; a drop then walks a copy of the list and sends each live one the file
// name as a single symbol. The list outlasts the drop, so the record can be dropped again until it
// is freed.
struct qor_drag {
    qor_symbol *role;
    std::string filename;
    std::vector<std::pair<void *, qor_symbol *>> receivers;
};

extern "C" {

QOR_API long drag_matchrole(qor_drag *d, qor_symbol *role, long)
{
    return d && role && d->role == role ? 1 : 0;
}

QOR_API qor_err drag_addreceiver(qor_drag *d, void *receiver, qor_symbol *message)
{
    if (!d || !receiver || !message)
        return QOR_ERR_INVALID_PTR;
    // The receiver pointer is the key: adding it again replaces its message, so it is told once
    // per drop.
    auto it = std::find_if(d->receivers.begin(), d->receivers.end(), [&](const auto &r) { return r.first == receiver; });
    if (it != d->receivers.end())
        it->second = message;
    else
        d->receivers.emplace_back(receiver, message);
    return QOR_ERR_NONE;
}

QOR_API qor_drag *qor_drag_new(qor_symbol *role, const char *filename)
{
    return new qor_drag{role ? role : gensym(""), filename ? filename : "", {}};
}

QOR_API void qor_drag_free(qor_drag *d)
{
    delete d;
}

QOR_API qor_symbol *qor_drag_message(const qor_drag *d, const void *receiver)
{
    if (!d)
        return nullptr;
    for (const auto &r : d->receivers)
        if (r.first == receiver)
            return r.second;
    return nullptr;
}

QOR_API long qor_drag_drop(qor_drag *d)
{
    if (!d)
        return 0;
    long sent = 0;
    const auto receivers = d->receivers; // a receiver may register anew while it is told
    for (const auto &[receiver, message] : receivers) {
        // Checked just before each send, since telling one receiver may have freed a later one.
        if (!object_islive(receiver))
            continue;
        qor_atom a;
        atom_setsym(&a, gensym(d->filename.c_str()));
        typedmess(receiver, message, 1, &a);
        ++sent;
    }
    return sent;
}

} // extern "C"
