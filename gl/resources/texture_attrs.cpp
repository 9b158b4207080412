// The texture's attributes in registration order, with their inspector
// metadata and setters. Setters only store values and mark the texture: the
// GL texture follows at the next "bind". Words of the checked attributes are
// refused here through the state's word mappings.
#include "core/attr.hpp"
#include "gl/resources/texture.hpp"
#include "vexil/gl_readback.h"
#include "numerics/fixed.hpp"
#include "vexil/attr.h"
#include "vexil/error.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <iterator>

namespace vxl::tex {
namespace {

// Defines the texture's attribute table and the setters behind it. An incoming value passes
// through the setter template, which checks the pointers, and then a function that compares it
// with the stored field and writes it. Where a change affects how the GL texture is made, rebuild
// marks the instance for the next bind. Two setters act at once instead: the one for file starts a
// read, and the one for the capture source detaches and attaches objects. The class set-up takes
// the rows through attribute_rows and must add them before add_attribute_metadata looks one up.
bool no_word(qor_symbol *s)
{
    return !s || s == _vxl_sym_nothing;
}

void rebuild(texture *x)
{
    // Both marks are needed: the first makes bind deal with the old texture, the second sends it
    // through creation. vxl_gl_texture_set_rebuild sets the same pair.
    x->rebuild_pending = x->storage_pending = 1;
}

// A setter of (texture, count, atoms) that answers 'INVP' without a texture.
template <vxl_err (*F)(texture *, long, qor_atom *)> vxl_err setter(void *o, void *, long argc, qor_atom *argv)
{
    // F is a template argument, so each setter becomes a plain function whose address can go in
    // the table. A null atom pointer turns the count into 0, which lets the functions below test
    // the count alone before they read an atom.
    if (!o)
        return VXL_ERR_INVALID_PTR;
    return F(as_texture(o), argv ? argc : 0, argv);
}

// ---- the shapes of setters ----

vxl_err set_dim(texture *x, long argc, qor_atom *argv)
{
    // Sizes that are not given become 0 instead of keeping their old value: "640 480" gives 640,
    // 480, 0, and "0 -5" gives 1, 1, 0. Values past the third are ignored.
    int64_t d[3] = {0, 0, 0};
    for (long i = 0; i < std::min(argc, 3L); ++i)
        d[i] = std::max<int64_t>(atom_getlong(argv + i), 1); // below 2 becomes 1
    // Sending the present size again changes nothing, so patches that repeat a size do not cause
    // the GL texture to be remade.
    if (!std::equal(d, d + 3, x->dim)) {
        std::copy(d, d + 3, x->dim);
        rebuild(x);
    }
    return VXL_ERR_NONE;
}

template <int64_t texture::*F> vxl_err set_long(texture *x, long argc, qor_atom *argv)
{
    // No value leaves the field as it is. The number is stored without a range check and without
    // marking a rebuild.
    if (argc > 0)
        x->*F = atom_getlong(argv);
    return VXL_ERR_NONE;
}

// 1 when positive, else 0; a change of a shaping flag rebuilds.
template <int64_t texture::*F, bool Shaping> vxl_err set_flag(texture *x, long argc, qor_atom *argv)
{
    if (argc < 1)
        return VXL_ERR_NONE;
    // 5 becomes 1, and both 0 and -3 become 0. The comparison below uses this reduced value, so
    // sending 5 to a flag that is already 1 causes no rebuild.
    const int64_t v = atom_getlong(argv) > 0 ? 1 : 0;
    if (Shaping && v != x->*F)
        rebuild(x);
    x->*F = v;
    return VXL_ERR_NONE;
}

// A non-empty word, stored; a different one of a shaping word rebuilds.
template <qor_symbol *texture::*F, bool Shaping> vxl_err set_word(texture *x, long argc, qor_atom *argv)
{
    // The word is not checked against a list; an unknown one is stored. A missing or empty word
    // and the word already held both return early, so colormode going from auto to rgb rebuilds
    // once and a repeated rgb does nothing.
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : nullptr;
    if (no_word(s) || s == x->*F)
        return VXL_ERR_NONE;
    x->*F = s;
    if (Shaping)
        rebuild(x);
    return VXL_ERR_NONE;
}

// A word its mapping accepts, stored; the old one kept on a refusal.
template <qor_symbol *texture::*F, vxl_gl_texture_mapping Map, bool Shaping>
vxl_err set_checked_word(texture *x, long argc, qor_atom *argv)
{
    if (argc < 1)
        return VXL_ERR_NONE;
    qor_symbol *s = atom_getsym(argv);
    uint32_t v = 0;
    // The mapping is called just to learn whether it knows the word, and the GL value it writes to
    // v is dropped. An unknown word returns an error before the field or the rebuild marks are
    // touched.
    if (Map(x, s, &v) != VXL_ERR_NONE)
        return VXL_ERR_GENERIC;
    if (Shaping && s != x->*F)
        rebuild(x);
    x->*F = s;
    return VXL_ERR_NONE;
}

// Up to N words, each checked and stored; those before a refused one stay stored.
template <auto F, vxl_gl_texture_mapping Map> vxl_err set_checked_words(texture *x, long argc, qor_atom *argv)
{
    // A reference to the whole array, so std::size gives its real length: 2 for function, 6 for
    // source and operand. With eight words sent to source, the last two are not read.
    auto &field = x->*F;
    for (long i = 0; i < std::min<long>(argc, long(std::size(field))); ++i) {
        qor_symbol *s = atom_getsym(argv + i);
        uint32_t v = 0;
        if (Map(x, s, &v) != VXL_ERR_NONE)
            return VXL_ERR_GENERIC;
        // Stored without a rebuild mark, since these words belong to the fixed-function state and
        // not to the texture's storage.
        field[i] = s;
    }
    return VXL_ERR_NONE;
}

// Up to four colour values; a change of a shaping colour rebuilds.
template <float (texture::*F)[4], bool Shaping> vxl_err set_colour(texture *x, long argc, qor_atom *argv)
{
    float *c = x->*F;
    bool changed = false;
    for (long i = 0; i < std::min(argc, 4L); ++i) {
        const float v = float(atom_getfloat(argv + i));
        // The flag stays set once one component differs, while the loop goes on to store the rest.
        // With a border of 0.5 0.5 0.5 1, sending "0.5 0.5" changes nothing, and sending "0.5 0"
        // alters the second value and rebuilds.
        changed = changed || v != c[i];
        c[i] = v;
    }
    if (Shaping && changed)
        rebuild(x);
    return VXL_ERR_NONE;
}

// ---- the setters of their own ----

vxl_err set_file(texture *x, long argc, qor_atom *argv)
{
    qor_symbol *s = argc > 0 ? atom_getsym(argv) : nullptr;
    // The word is not stored here. The full atom list, with the name still first, goes to the read
    // function, whose result is not passed on. Naming the file already held does not read it
    // again.
    if (s && s != x->file)
        vxl_gl_texture_read(x, s, argc, argv);
    return VXL_ERR_NONE;
}

vxl_err set_mode(texture *, long, qor_atom *)
{
    return VXL_ERR_NONE; // accepted and not kept
}

vxl_err get_mode(void *, void *, long *argc, qor_atom **argv)
{
    qor_atom *dst = nullptr;
    // The count and atom pointers are tested before give_atoms uses them. Since the mode is not
    // kept, the answer is the empty symbol whatever was sent.
    if (!argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = give_atoms(1, argc, argv, &dst))
        return e;
    if (*argc > 0)
        atom_setsym(dst, _vxl_sym_nothing);
    return VXL_ERR_NONE;
}

// A single word sets all three modes; otherwise s, t and r in turn, empty
// words leaving theirs.
vxl_err set_wrap(texture *x, long argc, qor_atom *argv)
{
    // Works on a copy so that the three modes are compared as a whole and at most one rebuild is
    // marked.
    qor_symbol *next[3] = {x->wrap[0], x->wrap[1], x->wrap[2]};
    if (argc == 1) {
        if (qor_symbol *s = atom_getsym(argv); !no_word(s))
            std::fill(next, next + 3, s);
    } else {
        // "repeat clamp" sets s and t and leaves r, while "repeat" alone takes the branch above
        // and sets all three. With no words the copy stays equal to the field and nothing happens.
        for (long i = 0; i < std::min(argc, 3L); ++i)
            if (qor_symbol *s = atom_getsym(argv + i); !no_word(s))
                next[i] = s;
    }
    if (!std::equal(next, next + 3, x->wrap)) {
        std::copy(next, next + 3, x->wrap);
        rebuild(x);
    }
    return VXL_ERR_NONE;
}

// GL_RGB_SCALE and GL_ALPHA_SCALE take 1, 2 and 4; any other value would be
// a GL error at every bind.
vxl_err set_weight(texture *x, long argc, qor_atom *argv)
{
    // Each value stands alone: "3 2" keeps the first weight and sets the second to 2. No rebuild
    // is marked, as the scales belong to the texture environment and not to the image.
    for (long i = 0; i < std::min(argc, 2L); ++i)
        if (const long v = long(atom_getlong(argv + i)); v == 1 || v == 2 || v == 4)
            x->weight[i] = v;
    return VXL_ERR_NONE;
}

vxl_err set_offset(texture *x, long argc, qor_atom *argv)
{
    // Offsets that are not given keep their value, unlike the sizes in set_dim, and no rebuild is
    // marked.
    for (long i = 0; i < std::min(argc, 3L); ++i)
        x->offset[i] = atom_getlong(argv + i);
    return VXL_ERR_NONE;
}

vxl_err set_anisotropy(texture *x, long argc, qor_atom *argv)
{
    if (argc < 1)
        return VXL_ERR_NONE;
    // Saturating matters because converting a float outside the range of int64_t directly is
    // undefined behaviour in C++. The comparison is made on the converted integer, so 4.0 sent
    // over a stored 4 does not rebuild.
    const int64_t v = fixed::saturate<int64_t>(atom_getfloat(argv));
    if (v != x->anisotropy)
        rebuild(x);
    x->anisotropy = v;
    return VXL_ERR_NONE;
}

vxl_err set_priority(texture *x, long argc, qor_atom *argv)
{
    if (argc < 1)
        return VXL_ERR_NONE;
    // The fraction is dropped towards zero before the comparison, so 1.9 sent over a stored 1
    // counts as no change and does not rebuild.
    const float v = std::trunc(float(atom_getfloat(argv)));
    if (v != x->priority)
        rebuild(x);
    x->priority = v;
    return VXL_ERR_NONE;
}

vxl_err set_capture_buffer(texture *x, long argc, qor_atom *argv)
{
    // The word is stored unchecked, and neither a rebuild nor an upload is marked.
    if (argc > 0)
        x->capture_buffer = atom_getsym(argv);
    return VXL_ERR_NONE;
}

vxl_err set_capture_source(texture *x, long argc, qor_atom *argv)
{
    if (argc < 1)
        return VXL_ERR_NONE;
    qor_symbol *s = atom_getsym(argv);
    // The old source is detached before its name is overwritten, since the name is what the detach
    // needs. There is deliberately no early return for an unchanged name: reattach_capture_source
    // in the texture's code sends the same name to get a new attachment.
    if (!no_word(x->capture_source))
        vxl_object_detach(x->capture_source, x);
    x->capture_source = s;
    // Becomes 1 only when the attach call returns an object. For a source that does not exist yet
    // it stays 0, which makes bind try again.
    x->capture_source_attached = !no_word(s) && vxl_object_attach(s, x) ? 1 : 0;
    return VXL_ERR_NONE;
}

vxl_err set_erase_color(texture *x, long argc, qor_atom *argv)
{
    // Sending no values hands the colour back to the context, and sending even one switches to the
    // texture's own. Components that are not given keep their old value, so "1 0" changes red and
    // green and leaves blue and alpha.
    x->use_context_erase_color = argc < 1;
    for (long i = 0; i < std::min(argc, 4L); ++i)
        x->erase_color[i] = float(atom_getfloat(argv + i));
    return VXL_ERR_NONE;
}

// The GL fields of 32 bits, read and written as longs.
template <uint32_t texture::*F> vxl_err get_u32(void *o, void *, long *argc, qor_atom **argv)
{
    // These fields are uint32_t, while the long rows with an offset in the table point at int64_t
    // fields. Reading one as a 64-bit value by its offset would take in the bytes of the field
    // after it, so these rows have accessors and no offset.
    qor_atom *dst = nullptr;
    if (!o || !argc || !argv)
        return VXL_ERR_INVALID_PTR;
    if (vxl_err e = give_atoms(1, argc, argv, &dst))
        return e;
    if (*argc > 0)
        atom_setlong(dst, long(as_texture(o)->*F));
    return VXL_ERR_NONE;
}

template <uint32_t texture::*F> vxl_err set_u32(void *o, void *, long argc, qor_atom *argv)
{
    if (!o)
        return VXL_ERR_INVALID_PTR;
    // The conversion keeps the low 32 bits, so -1 is stored as 4294967295. No range check is made
    // and no rebuild is marked.
    if (argc > 0 && argv)
        as_texture(o)->*F = uint32_t(atom_getlong(argv));
    return VXL_ERR_NONE;
}

// ---- the rows ----

constexpr long deferred = attr_deferred;
// For fields that mirror the texture's present GL state and size, as opposed to settings meant for
// the inspector.
constexpr long hidden = attr_user_hidden;
// The rows hold the address of the library's symbol variable, not the symbol, so a value the
// variable receives after this table is built is still the one used.
qor_symbol *const *const L = &_vxl_sym_long;
qor_symbol *const *const SYM = &_vxl_sym_symbol;
qor_symbol *const *const F32 = &_vxl_sym_float32;

#define AT(field) offsetof(texture, field)
// Arguments containing a comma, such as set_word with its field and flag, need a second pair of
// parentheses in the rows; otherwise the preprocessor would split them into two macro arguments.
#define SET(fn) QOR_METHOD((setter<fn>))
// The type word of a row must match the field at its offset: long rows with an offset point at
// int64_t, symbol rows at qor_symbol pointers and float32 rows at float. The number after the
// offset is the array length, such as 3 for wrap and 6 for source, or 0 for a single value, and
// must follow the struct if an array changes. The true or false given to a setter template decides
// whether a change rebuilds: type, colormode, compress, rectangle, mipmap and bordercolor do,
// while apply, filter and texgen do not.
const attr_row rows[] = {
    {"dim", L, deferred, AT(dim), 3, 0, nullptr, SET(set_dim), {"Dim"}},
    {"adapt", L, deferred, AT(adapt), 0, 0, nullptr, SET(set_long<&texture::adapt>), {"Adapt", "onoff", nullptr, true}},
    {"type", SYM, deferred, AT(type), 0, 0, nullptr, SET((set_word<&texture::type, true>)),
     {"Type", "enum", "auto char long half float float16 float32", true}},
    {"colormode", SYM, deferred, AT(colormode), 0, 0, nullptr, SET((set_word<&texture::colormode, true>)),
     {"Colormode", "enum", "auto alpha depth intensity luminance lumalpha rgb argb uyvy", true}},
    {"file", SYM, deferred, AT(file), 0, 0, nullptr, SET(set_file), {"File"}},
    {"compress", SYM, deferred, AT(compress), 0, 0, nullptr, SET((set_word<&texture::compress, true>)),
     {"Compress", "enum", "none dxt1 dxt3 dxt5"}},
    {"mode", SYM, QOR_ATTR_SET_USURP_LOW | QOR_ATTR_GET_OPAQUE_USER, 0, 0, 0, QOR_METHOD(get_mode), SET(set_mode)},
    {"apply", SYM, deferred, AT(apply), 0, 0, nullptr, SET((set_word<&texture::apply, false>)),
     {"Apply", "enum", "replace decal modulate blend combine"}},
    {"rectangle", L, deferred, AT(rectangle), 0, 0, nullptr, SET((set_flag<&texture::rectangle, true>)),
     {"Rectangle", "onoff"}},
    {"correction", SYM, deferred, AT(correction), 0, 0, nullptr,
     SET((set_checked_word<&texture::correction, vxl_gl_texture_get_correction_from_symbol, false>)),
     {"Correction", "enum", "fastest nicest"}},
    {"filter", SYM, deferred, AT(filter), 0, 0, nullptr,
     SET((set_checked_word<&texture::filter, vxl_gl_texture_get_filter_from_symbol, false>)),
     {"Filter", "enum", "none nearest linear"}},
    {"mipmap", SYM, deferred, AT(mipmap), 0, 0, nullptr,
     SET((set_checked_word<&texture::mipmap, vxl_gl_texture_get_mipmap_from_symbol, true>)),
     {"Mimap", "enum", "none nearest linear bilinear trilinear"}},
    {"texgen", SYM, deferred, AT(texgen), 0, 0, nullptr, SET((set_word<&texture::texgen, false>)),
     {"Texgen", "enum", "none objectspace eyespace environment projected"}},
    {"wrap", SYM, deferred, AT(wrap), 3, 0, nullptr, SET(set_wrap),
     {"Wrap", "enum", "clamp repeat clampedge clampborder mirroredrepeat"}},
    {"function", SYM, deferred, AT(function), 2, 0, nullptr,
     SET((set_checked_words<&texture::function, vxl_gl_texture_get_function_from_symbol>)),
     {"Function", "enum", "replace modulate add addsigned subtract interpolate dot3rgb dot3rgba"}},
    {"weight", L, deferred, AT(weight), 2, 0, nullptr, SET(set_weight), {"Weight"}},
    {"offset", L, deferred, AT(offset), 3, 0, nullptr, SET(set_offset), {"Offset"}},
    {"source", SYM, deferred, AT(source), 6, 0, nullptr,
     SET((set_checked_words<&texture::source, vxl_gl_texture_get_source_from_symbol>)),
     {"Source", "enum", "texture color constant previous"}},
    {"operand", SYM, deferred, AT(operand), 6, 0, nullptr,
     SET((set_checked_words<&texture::operand, vxl_gl_texture_get_operand_from_symbol>)),
     {"Operand", "enum", "color oneminuscolor alpha oneminusalpha"}},
    {"bordercolor", F32, deferred, AT(bordercolor), 4, 0, nullptr, SET((set_colour<&texture::bordercolor, true>)),
     {"Border Color", "rgba"}},
    {"blendcolor", F32, deferred, AT(blendcolor), 4, 0, nullptr, SET((set_colour<&texture::blendcolor, false>)),
     {"Blend Color", "rgba"}},
    {"anisotropy", L, deferred, AT(anisotropy), 0, 0, nullptr, SET(set_anisotropy), {"Anisotropy"}},
    {"priority", F32, deferred, AT(priority), 0, 0, nullptr, SET(set_priority), {"Priority"}},
    {"flip", L, deferred, AT(flip), 0, 0, nullptr, SET((set_flag<&texture::flip, false>)), {"Flip", "onoff"}},
    {"debug", L, deferred, AT(debug), 0, 0, nullptr, SET(set_long<&texture::debug>), {"Debug", "onoff"}},
    {"autoscale", L, deferred, AT(autoscale), 0, 0, nullptr, SET(set_long<&texture::autoscale>), {"Autoscale"}},
    {"defaultimage", SYM, deferred, AT(defaultimage), 0, 0, nullptr, nullptr,
     {"Default Image", "enum", "checker black white"}},
    {"capture_depthbits", L, deferred, AT(capture_depthbits), 0, 0, nullptr, nullptr, {"Capture Depth Bits"}},
    {"capture_buffer", SYM, deferred, AT(capture_buffer), 0, 0, nullptr, SET(set_capture_buffer),
     {"Capture Buffer", "enum", "color depth"}},
    {"capture_source", SYM, deferred, AT(capture_source), 0, 0, nullptr, SET(set_capture_source),
     {"Capture Source"}},
    {"compare_mode", SYM, deferred, AT(compare_mode), 0, 0, nullptr, nullptr, {"Compare Mode"}},
    {"compare_func", SYM, deferred, AT(compare_func), 0, 0, nullptr, nullptr, {"Compare Func"}},
    {"texture_mode", SYM, deferred, AT(texture_mode), 0, 0, nullptr, nullptr,
     {"Texture Mode", "enum", "luminance intensity alpha"}},
    {"erase_color", F32, deferred, AT(erase_color), 4, 0, nullptr, SET(set_erase_color), {"Erase Color", "rgba"}},
    {"srcdimstart", L, deferred, AT(srcdimstart), 3, 0, nullptr, nullptr, {"Srcdimstart"}},
    {"srcdimend", L, deferred, AT(srcdimend), 3},
    {"dstdimstart", L, deferred, AT(dstdimstart), 3},
    {"dstdimend", L, deferred, AT(dstdimend), 3, 0, nullptr, nullptr, {"Dstdimend"}},
    {"usesrcdim", L, deferred, AT(usesrcdim), 0, 0, nullptr, nullptr, {"Use Srcdim"}},
    {"usedstdim", L, deferred, AT(usedstdim), 0, 0, nullptr, nullptr, {"Use Destdim"}},
    {"autoclear", L, deferred, AT(autoclear), 0, 0, nullptr, nullptr, {"Autoclear"}},
    {"width", L, hidden, AT(width)},
    {"height", L, hidden, AT(height)},
    {"depth", L, hidden, AT(depth)},
    {"gltarget", L, hidden, AT(target)},
    {"gldatatype", L, hidden, 0, 0, 0, QOR_METHOD(get_u32<&texture::datatype>), QOR_METHOD(set_u32<&texture::datatype>)},
    {"gldatasize", L, hidden, AT(datasize)},
    {"glformat", L, hidden, 0, 0, 0, QOR_METHOD(get_u32<&texture::format>), QOR_METHOD(set_u32<&texture::format>)},
    {"glinternal", L, hidden, 0, 0, 0, QOR_METHOD(get_u32<&texture::internal>),
     QOR_METHOD(set_u32<&texture::internal>)},
    {"glid", L, hidden, AT(glid)},
    {"capturing", L, hidden, AT(capture_state)},
    {"cubemap_face", L, hidden, AT(cubemap_face)},
    {"shader_bound", L, hidden, AT(shader_bound)},
};
#undef SET
#undef AT

} // namespace

std::span<const attr_row> attribute_rows()
{
    // The span refers to the static table above, so it stays valid for the life of the program and
    // nothing is copied.
    return rows;
}

// Must run after the rows have been added to the class, because it looks the mode attribute up by
// name to attach the extra entry.
void add_attribute_metadata(qor_class *c)
{
    // The rows' inspector has no slot for it.
    object_addattr_parse(vxl_class_attr_get(c, gensym("mode")), "undocumented", _vxl_sym_long, 0, "1");
}

} // namespace vxl::tex
