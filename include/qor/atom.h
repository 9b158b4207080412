/* Symbols and atoms. */
#ifndef QOR_ATOM_H
#define QOR_ATOM_H

#include "qor/export.h"

QOR_BEGIN_DECLS

/* An interned string: compared by identity, never freed. s_thing binds an
   object to the name (the receiver of messages whose first word is the name). */
typedef struct qor_symbol {
    const char *s_name;
    void *s_thing;
} qor_symbol;

/* Type codes of atoms and of method arguments. */
enum {
    QOR_A_NOTHING = 0,
    QOR_A_LONG = 1,
    QOR_A_FLOAT = 2,
    QOR_A_SYM = 3,
    QOR_A_OBJ = 4,
    QOR_A_DEFLONG = 5,   /* a long, 0 when the caller gives none */
    QOR_A_DEFSYM = 7,    /* a symbol, the empty symbol when the caller gives none */
    QOR_A_GIMME = 8,     /* message symbol, count, atoms */
    QOR_A_CANT = 9,      /* private: called by code only */
    QOR_A_SEMI = 10,
    QOR_A_COMMA = 11,
    QOR_A_DOLLAR = 12,
    QOR_A_DOLLSYM = 13,
    QOR_A_GIMMEBACK = 14, /* as GIMME, with an answer atom */
    QOR_A_DEFER = 65,
    QOR_A_USURP = 66,
    QOR_A_DEFER_LOW = 67,
    QOR_A_USURP_LOW = 68
};

typedef int64_t qor_atom_long;
typedef double qor_atom_float;

/* A 16-byte tagged value. */
typedef struct qor_atom {
    int64_t a_type;
    union {
        qor_atom_long w_long;
        qor_atom_float w_float;
        qor_symbol *w_sym;
        void *w_obj;
    } a_w;
} qor_atom;

QOR_API qor_symbol *gensym(const char *text);
/* A fresh symbol that no earlier gensym call has made. */
QOR_API qor_symbol *symbol_unique(void);

QOR_API qor_err atom_setlong(qor_atom *a, qor_atom_long v);
QOR_API qor_err atom_setfloat(qor_atom *a, double v);
QOR_API qor_err atom_setsym(qor_atom *a, qor_symbol *s);
QOR_API qor_err atom_setobj(qor_atom *a, void *o);
/* Dollar argument number n ($n). */
QOR_API qor_err atom_setdollar(qor_atom *a, qor_atom_long n);

/* Numbers convert between long and float; anything else reads as 0 or null. */
QOR_API qor_atom_long atom_getlong(const qor_atom *a);
QOR_API double atom_getfloat(const qor_atom *a);
/* Null for an atom that holds no symbol. */
QOR_API qor_symbol *atom_getsym(const qor_atom *a);
QOR_API void *atom_getobj(const qor_atom *a);
/* The value clamped to 0..255. */
QOR_API long atom_getcharfix(const qor_atom *a);

/* Atoms for a list of a given size. When *count is non-zero and *atoms non-null
   the caller's array is used if it holds size atoms; else a new array is made
   (sysmem_newptr). *alloc tells whether it was made. */
QOR_API qor_err atom_alloc_array(long size, long *count, qor_atom **atoms, char *alloc);

enum {
    QOR_GETTEXT_NO_QUOTE = 1 /* symbols with spaces are not put in quotes */
};

/* Text of a list of atoms, words separated by spaces. When *text is null or
   *size is 0 the text is allocated with sysmem_newptr and *size set to its
   size with the terminating 0; otherwise it is written into the caller's
   buffer of *size bytes, cut to fit and always terminated. */
QOR_API qor_err atom_gettext(long count, const qor_atom *atoms, long *size, char **text, long flags);

/* Words of a text as atoms: integers become longs, other numbers floats,
   ";" and "," their own atoms, "$n" dollar arguments, "..." one symbol.
   The array is allocated with sysmem_newptr (freed by the caller). */
QOR_API qor_err atom_setparse(long *count, qor_atom **atoms, const char *text);

QOR_END_DECLS

#endif
