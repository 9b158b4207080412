// File dialogs answered from a script.
#include "internal.hpp"
#include "qor/dialog.h"
#include "runtime.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

namespace {

// Stands in for the system's open and save dialogs by taking the user's replies from a queue. A
// script queues answers, the program calls an open or save function, and show consumes one answer,
// resolves it to a name and folder and keeps a record that can be read back. Settings made
// beforehand apply to the next dialog only. All calls share one state, guarded by its lock.
struct dialog_state {
    std::mutex lock;
    std::deque<std::optional<std::string>> answers; // empty: cancel
    long key = 0;
    std::string prompt;
    long autoextension = 0;
    long shown = 0;
    qor_dialog_record last{};
};

// Allocated once and never deleted, so it stays usable while other static objects are being
// destroyed at exit.
dialog_state &dialogs()
{
    static dialog_state *d = new dialog_state;
    return *d;
}

// Returns 0 when a file was chosen and 1 for cancel. name is read as the suggestion when saving
// and overwritten on success, so it needs room for QOR_MAX_FILENAME_CHARS.
short show(long kind, char *name, short *path, qor_fourcc *type, const qor_fourcc *typelist,
           short typecount)
{
    std::optional<std::string> answer;
    {
        dialog_state &d = dialogs();
        std::lock_guard<std::mutex> guard(d.lock);
        qor_dialog_record r{};
        r.kind = kind;
        if (kind == QOR_DIALOG_SAVE && name)
            std::snprintf(r.name, sizeof r.name, "%s", name);
        if (typelist) {
            // Limits the copy to the eight types kept in a record: a count of 12 becomes 8, a
            // negative one 0.
            r.typecount = std::clamp<short>(typecount, 0, 8);
            std::copy_n(typelist, r.typecount, r.types);
        }
        r.key = d.key;
        // The prompt and extension setting wait for a save dialog; an open dialog in between
        // leaves them in place.
        if (kind == QOR_DIALOG_SAVE) {
            std::snprintf(r.prompt, sizeof r.prompt, "%s", d.prompt.c_str());
            r.autoextension = d.autoextension;
            d.prompt.clear(); // as the key, both serve one dialog
            d.autoextension = 0;
        }
        d.last = r;
        d.key = 0; // a key serves one dialog
        ++d.shown;
        // With no answer queued, answer stays empty and the dialog counts as cancelled, though it
        // has been recorded and counted.
        if (!d.answers.empty()) {
            answer = d.answers.front();
            d.answers.pop_front();
        }
    }
    char file[QOR_MAX_FILENAME_CHARS];
    short folder = 0;
    // Runs after the lock is released. A path that can't be resolved also reads as cancel, and its
    // answer is used up.
    if (!answer || !name || path_frompotentialpathname(answer->c_str(), &folder, file) != 0)
        return 1;
    std::memcpy(name, file, std::strlen(file) + 1);
    if (path)
        *path = folder;
    if (type) {
        qor_fourcc t = qor::file_type_of(*answer);
        // When saving, a file of unknown type takes the first type on offer; when opening, zero is
        // passed on.
        if (!t && kind == QOR_DIALOG_SAVE && typelist && typecount > 0)
            t = typelist[0];
        *type = t;
    }
    return 0;
}

} // namespace

extern "C" {

QOR_API short open_dialog(char *name, short *path, qor_fourcc *type, const qor_fourcc *typelist,
                          short typecount)
{
    return show(QOR_DIALOG_OPEN, name, path, type, typelist, typecount);
}

QOR_API short saveasdialog_extended(char *name, short *path, qor_fourcc *type,
                                    const qor_fourcc *typelist, short typecount)
{
    return show(QOR_DIALOG_SAVE, name, path, type, typelist, typecount);
}

QOR_API void saveas_promptset(const char *prompt)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    d.prompt = prompt ? prompt : "";
}

QOR_API void saveas_autoextension(char on)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    d.autoextension = on ? 1 : 0;
}

QOR_API void dialog_setkey(long key)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    d.key = key;
}

// Answers are served in the order queued, and null queues a cancel.
QOR_API void qor_dialog_answer(const char *fullname)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    if (fullname)
        d.answers.emplace_back(std::string(fullname));
    else
        d.answers.emplace_back(std::nullopt);
}

QOR_API void qor_dialog_reset(void)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    d.answers.clear();
    d.shown = 0;
    d.key = 0;
    d.prompt.clear();
    d.autoextension = 0;
    d.last = qor_dialog_record{};
}

// *last is written only if a dialog was shown since the last reset; otherwise the caller's record
// is unchanged.
QOR_API long qor_dialog_shown(qor_dialog_record *last)
{
    dialog_state &d = dialogs();
    std::lock_guard<std::mutex> guard(d.lock);
    if (last && d.shown)
        *last = d.last;
    return d.shown;
}

} // extern "C"
