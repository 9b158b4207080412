// What a library class is made of: its messages and its attributes as rows of
// two types, added in table order, and a module's symbols as one list. A class
// set-up is these tables plus its init function, run in the fixed order of an
// init table.
#pragma once

#include "vexil/attr.h"
#include "vexil/object.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace vxl {

// ---- casts ----

// A number or a byte offset where the variadic object calls take a pointer.
inline void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// A stored method as the function type it was stored from.
template <class F> F method_as(qor_method m)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(m));
}

// ---- attribute access flags, combined with | ----

// Read deferred and written coalesced, both at low priority: the host runs
// every access of an attribute so flagged on its main thread.
inline constexpr long attr_deferred = QOR_ATTR_GET_DEFER_LOW | QOR_ATTR_SET_USURP_LOW;
// Read deferred at low priority, written at once.
inline constexpr long attr_get_deferred = QOR_ATTR_GET_DEFER_LOW;
// Users may neither read nor write it (the host still may).
inline constexpr long attr_user_hidden = QOR_ATTR_GET_OPAQUE_USER | QOR_ATTR_SET_OPAQUE_USER;
inline constexpr long attr_user_read_only = QOR_ATTR_SET_OPAQUE_USER;
// Nobody writes it through the attribute.
inline constexpr long attr_read_only = QOR_ATTR_SET_OPAQUE;

// ---- messages ----

enum method_flag : unsigned {
    method_undocumented = 1u << 0,    // the message's "undocumented" 1: host listings leave it out
    method_group_reference = 1u << 1, // the message's "groupreference" 1
    method_typed_wrapper = 1u << 2,   // added as the typed wrapper of the private message of its name
};

// A row's condition on the flags a set-up is given (3D classes, wrap flags):
// every bit of need set, none of skip.
inline bool applies(long need, long skip, long class_flags)
{
    return (class_flags & need) == need && !(class_flags & skip);
}

// A message of a class, added when its condition (need, skip) holds.
struct method_row {
    const char *name;
    qor_method fn;
    int type = QOR_A_CANT; // the first type code; QOR_A_NOTHING for none
    unsigned flags = 0;    // method_flag bits
    int type2 = 0;         // a second type code, 0 for none
    long need = 0, skip = 0;
};

// ---- attributes ----

// What the host's inspector shows of an attribute; each item that is given.
struct inspector {
    const char *label = nullptr;
    const char *style = nullptr;    // "onoff", "rgba", "enum", "enumindex"
    const char *enumvals = nullptr; // words as the host reads them: an item of several words in double quotes
    bool basic = false;             // "basic" 1
    const char *category = nullptr; // e.g. "OB3D"
    const char *introduced = nullptr;
    bool whole_texts = false; // each item kept as one symbol of its whole text, "basic" as the text "1"
};

// An attribute of a class: one value at a byte offset of the instance, an
// array there (size above 0), or a value kept in the attribute itself.
struct attr_row {
    const char *name;
    qor_symbol *const *type; // &_vxl_sym_long ...: filled at start-up, read when the row is added
    long flags;              // attr_* and the host's QOR_ATTR_* bits
    size_t offset = 0;
    long size = 0;           // above 0: an array of at most size values
    size_t count_offset = 0; // an array's current count in the instance, 0 for none
    qor_method get = nullptr; // null: the attribute class's own
    qor_method set = nullptr;
    inspector ui = {};
    vxl_attr_filterproc filter_set = nullptr; // a procedure filter on writes
    long need = 0, skip = 0;                  // as in method_row
    bool own_value = false; // a vxl_attribute: the value lives in the attribute, not in the instance
};

// The attribute object of a row, with its inspector metadata and set filter;
// null when it cannot be made.
void *make_attr(const attr_row &r);

// The inspector metadata on an attribute object (nothing for null).
void add_inspector(void *attr, const inspector &ui);
inline void add_inspector(void *attr, const char *label, const char *style = nullptr,
                          const char *enumvals = nullptr)
{
    add_inspector(attr, inspector{label, style, enumvals});
}

// What add_attrs does with a name the class has already.
enum class on_clash : uint8_t {
    keep,    // the class keeps its attribute; the row's is freed
    replace, // the row's attribute takes its place
};

// Add the rows whose condition holds for class_flags, in table order, and
// answer the count added. Flags of a message are set on the class's message
// of the name whether the add succeeded or the class had one already. An
// attribute that cannot be added is freed.
long add_methods(qor_class *c, std::span<const method_row> rows, long class_flags = 0);
long add_attrs(qor_class *c, std::span<const attr_row> rows, long class_flags = 0,
               on_clash clash = on_clash::keep);

// ---- classes ----

struct class_spec {
    const char *name;
    qor_method mnew, mfree;
    long size;
    int new_type = QOR_A_CANT; // creation arguments: QOR_A_CANT, QOR_A_GIMME, QOR_A_NOTHING ...
    std::span<const method_row> methods = {};
    std::span<const attr_row> attrs = {};
};

// The class with its methods, then its attributes, not registered; null with
// the console line "NAME: could not make the class" when it cannot be made.
// The caller adds the rest (interfaces, adornments, filters by name).
qor_class *make_class(const class_spec &spec);
// make_class, then the class registered in "vexil" (answered also when the
// registration is refused).
qor_class *register_class(const class_spec &spec);

// One step of an ordered initialisation table.
struct init_row {
    const char *what;
    long (*init)(); // null: that part is not in the library yet
};
void run_inits(std::span<const init_row> rows);

} // namespace vxl

// ---- a module's symbols ----
// LIST(S, T) names each symbol: S(field) for one spelt as its field, T(field,
// "text") for one that is not. VXL_SYMBOLS(name, LIST) declares the struct
// name_t with one qor_symbol * per entry and name(), which makes them on its
// first call and answers the same record ever after:
//   #define ATTR_SYMBOLS(S, T) S(gettype) T(clip_class, "vxl_attr_filter_clip")
//   VXL_SYMBOLS(syms, ATTR_SYMBOLS);   ...   syms().clip_class
// (the macro ends in a declaration of name(), which the semicolon closes).
#define VXL_SYMBOL_FIELD_(field) qor_symbol *field = nullptr;
#define VXL_SYMBOL_FIELD_TEXT_(field, text) qor_symbol *field = nullptr;
#define VXL_SYMBOL_MAKE_(field) made.field = gensym(#field);
#define VXL_SYMBOL_MAKE_TEXT_(field, text) made.field = gensym(text);
#define VXL_SYMBOLS(name, LIST)                                                                    \
    struct name##_t {                                                                              \
        LIST(VXL_SYMBOL_FIELD_, VXL_SYMBOL_FIELD_TEXT_)                                            \
    };                                                                                             \
    inline const name##_t &name()                                                                  \
    {                                                                                              \
        static const name##_t symbols = [] {                                                       \
            name##_t made;                                                                         \
            LIST(VXL_SYMBOL_MAKE_, VXL_SYMBOL_MAKE_TEXT_)                                          \
            return made;                                                                           \
        }();                                                                                       \
        return symbols;                                                                            \
    }                                                                                              \
    const name##_t &name()
