/* File dialogs, answered from a script that the runner or a test fills. */
#ifndef QOR_DIALOG_H
#define QOR_DIALOG_H

#include "qor/path.h"

QOR_BEGIN_DECLS

/* Each dialog takes the next scripted answer; with none left it is cancelled.
   Both write the chosen file name (a buffer of QOR_MAX_FILENAME_CHARS), its
   folder and its type, and answer 0, or 1 when cancelled. */
QOR_API short open_dialog(char *name, short *path, qor_fourcc *type, const qor_fourcc *typelist,
                          short typecount);
/* name holds the proposed file name on entry. The type is the chosen file's
   by its extension, else the first of the list, else 0. */
QOR_API short saveasdialog_extended(char *name, short *path, qor_fourcc *type,
                                    const qor_fourcc *typelist, short typecount);
/* The prompt and the automatic extension of the next save dialog. */
QOR_API void saveas_promptset(const char *prompt);
QOR_API void saveas_autoextension(char on);
/* The key under which the next dialog remembers its folder. */
QOR_API void dialog_setkey(long key);

/* ---- the script ---- */

/* Queues an answer: the absolute name of the file chosen (its folder must
   exist, else the dialog is cancelled); null queues a cancel. */
QOR_API void qor_dialog_answer(const char *fullname);
/* Drops the answers left and forgets the dialogs shown. */
QOR_API void qor_dialog_reset(void);

enum { QOR_DIALOG_OPEN = 1, QOR_DIALOG_SAVE = 2 };
typedef struct qor_dialog_record {
    long kind;
    char name[QOR_MAX_FILENAME_CHARS]; /* the proposed name of a save dialog */
    qor_fourcc types[8];               /* the first types of the list */
    short typecount;
    long key;
    char prompt[256];  /* of a save dialog */
    long autoextension;
} qor_dialog_record;
/* How many dialogs were shown since the last reset; the last one into *last
   when there was one. */
QOR_API long qor_dialog_shown(qor_dialog_record *last);

QOR_END_DECLS

#endif
