// The movie interface: its class, its instance's life, its attributes and
// setters, and the small messages its owner sends.
#include "video/movie.hpp"

#include "core/attr.hpp"
#include "matrix/matrix.hpp"
#include "numerics/fixed.hpp"
#include "vexil/error.h"
#include "vexil/matrix.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace vxl::movie {

namespace {

qor_class *movie_class = nullptr;

instance *as_instance(void *o)
{
    return static_cast<instance *>(o);
}

// Methods answer with a pointer-sized value, so the error code travels in one.
void *result(vxl_err e)
{
    return as_arg(intptr_t(e));
}

// One value for a get method.
template <class F> vxl_err give_one(long *argc, qor_atom **argv, F set)
{
    qor_atom *dst = nullptr;
    // Both an error and a missing destination end here; in the second case e is zero and the
    // caller sees no error.
    if (vxl_err e = give_atoms(1, argc, argv, &dst); e || !dst)
        return e;
    set(dst);
    *argc = 1;
    return VXL_ERR_NONE;
}

// ---- attributes ----

vxl_err get_moviefile(instance *x, void *, long *argc, qor_atom **argv)
{
    // The name comes from the owner, not from the instance's own moviename field.
    return give_one(argc, argv, [&](qor_atom *a) { vxl_atom_setsym(a, object_attr_getsym(x->owner, syms().moviename)); });
}

vxl_err set_moviefile(instance *x, void *, long argc, qor_atom *argv)
{
    // Setting the file starts an asynchronous read with the symbol as its one argument. The read's
    // own error is not passed on, and a value that is not a symbol is ignored.
    if (argc >= 1 && argv && argv[0].a_type == QOR_A_SYM)
        read(x, read_kind::asyncload, 1, argv, nullptr);
    return VXL_ERR_NONE;
}

vxl_err get_moviedim(instance *x, void *, long *argc, qor_atom **argv)
{
    // Zeroed first, so that whatever the owner does not fill in reads as 0.
    qor_atom_long dim[2] = {};
    object_attr_getlong_array(x->owner, syms().movie_dim, 2, dim);
    qor_atom *dst = nullptr;
    if (vxl_err e = give_atoms(2, argc, argv, &dst); e || !dst)
        return e;
    for (long i = 0; i < *argc; ++i)
        vxl_atom_setlong(dst + i, dim[i]);
    return VXL_ERR_NONE;
}

vxl_err get_seconds(instance *x, void *, long *argc, qor_atom **argv)
{
    // Duration and time count in units of 1/timescale second: a duration of 3000 at a timescale of
    // 600 is 5 seconds. Until updatetime has given a timescale the answer is 0.
    const double s = x->timescale ? double(x->duration) * x->timeunit : 0.0;
    return give_one(argc, argv, [&](qor_atom *a) { vxl_atom_setfloat(a, float(s)); });
}

// The instance keeps no time of its own. The time and position attributes read the owner's "time"
// through here and write it through set_owner_time, so they cannot drift apart.
double owner_time(instance *x)
{
    return double(object_attr_getlong(x->owner, syms().time));
}

// Times are whole and never negative; they saturate, and NaN is 0.
long whole_time(double t)
{
    // The conversion saturates before the lower bound is applied: 1e30 becomes the largest long
    // and -5 becomes 0.
    return std::max<long>(fixed::saturate<long>(t), 0);
}

void set_owner_time(instance *x, long t)
{
    object_attr_setlong(x->owner, syms().time, t);
}

vxl_err get_time_secs(instance *x, void *, long *argc, qor_atom **argv)
{
    const double s = owner_time(x) * x->timeunit;
    return give_one(argc, argv, [&](qor_atom *a) { vxl_atom_setfloat(a, float(s)); });
}

vxl_err set_time_secs(instance *x, void *, long argc, qor_atom *argv)
{
    // Seconds become the owner's units: 1.5 at a timescale of 600 sets 900. Without a duration and
    // a timescale there is nothing to convert with, and the value is ignored.
    if (argc >= 1 && argv && x->duration && x->timescale)
        set_owner_time(x, whole_time(double(x->timescale) * vxl_atom_getfloat(argv)));
    return VXL_ERR_NONE;
}

vxl_err get_position(instance *x, void *, long *argc, qor_atom **argv)
{
    // Position is the time as a fraction of the duration: 750 of 3000 is 0.25. Multiplying by the
    // stored inverse avoids a division by a zero duration; the inverse is 1.0 until updatetime
    // sets it.
    const double p = owner_time(x) * x->invduration;
    return give_one(argc, argv, [&](qor_atom *a) { vxl_atom_setfloat(a, float(p)); });
}

vxl_err set_position(instance *x, void *, long argc, qor_atom *argv)
{
    // The result is held between 0 and the duration: with a duration of 3000, 0.25 sets 750, 1.5
    // stops at 3000 and -1 gives 0. With no duration yet the time is set to 0.
    if (argc >= 1 && argv)
        set_owner_time(x, std::min<long>(whole_time(double(x->duration) * vxl_atom_getfloat(argv)), x->duration));
    return VXL_ERR_NONE;
}

vxl_err set_adapt(instance *x, void *, long argc, qor_atom *argv)
{
    // While output_texture is on, adapt cannot be changed here; filter_output_texture has set it
    // to 1 and it stays so.
    if (argc < 1 || !argv || x->output_texture)
        return VXL_ERR_NONE;
    const char v = char(vxl_atom_getlong(argv));
    if (v == x->adapt)
        return VXL_ERR_NONE;
    x->adapt = v;
    // The owner is told when adapt goes on, not when it goes off. The last argument, the output
    // texture elsewhere, is null because it is known to be off at this point.
    if (v)
        vxl_object_method(x->owner, syms().reformat, nullptr, nullptr, x->colormode, nullptr);
    // The bitmap goes at once, while rebuild_pending merely records that a new one is due.
    free_bitmap(x);
    x->rebuild_pending = 1;
    return VXL_ERR_NONE;
}

vxl_err set_colormode(instance *x, void *, long argc, qor_atom *argv)
{
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    // The refusal is reported on the owner but answers without an error code, and the old mode
    // stays in force.
    if (object_attr_getsym(x->owner, syms().engine) == syms().qt) {
        vxl_object_error(x->owner, "colormode is not currently supported on 64 bit qt engine");
        return VXL_ERR_NONE;
    }
    qor_symbol *mode = vxl_atom_getsym(argv);
    if (mode == x->colormode) {
        x->pending_reformat = reformat_none;
        return VXL_ERR_NONE;
    }
    // A pending full rebuild is kept, since a smaller step must not replace it. Otherwise a change
    // to uyvy asks for a halving and a change away from it for a doubling, as uyvy has 2 bytes a
    // pixel and argb 4; a change between two other modes asks for a rebuild.
    if (x->pending_reformat != reformat_rebuild)
        x->pending_reformat = mode == syms().uyvy             ? reformat_halve
                              : x->colormode == syms().uyvy ? reformat_double
                                                            : reformat_rebuild;
    // Stored before the owner is told, so that code reading the attribute during the reformat
    // already finds the new mode.
    x->colormode = mode;
    if (x->adapt)
        vxl_object_method(x->owner, syms().reformat, nullptr, nullptr, mode, as_arg(x->output_texture));
    if (!x->image)
        x->clear_pending = 1;
    return VXL_ERR_NONE;
}

// The set filter of the video texture's "output_texture": the value then
// goes on to the video texture.
vxl_err filter_output_texture(void *owner, void *, long argc, qor_atom *argv)
{
    instance *x = as_instance(owner);
    if (!x || argc < 1 || !argv)
        return VXL_ERR_NONE;
    const char v = char(vxl_atom_getlong(argv));
    // An unchanged value skips the reformat and keeps the bitmap.
    if (v != x->output_texture) {
        x->output_texture = v;
        vxl_object_method(x->owner, syms().reformat, nullptr, nullptr, x->colormode, as_arg(v));
        // Written straight to the field, because set_adapt returns without effect once
        // output_texture is on. Switching the texture off also leaves adapt at 1.
        x->adapt = 1;
        free_bitmap(x);
        // Replaces a pending halving or doubling: the bitmap they would have started from has just
        // been freed.
        x->pending_reformat = reformat_rebuild;
    }
    return VXL_ERR_NONE;
}

constexpr long hidden = attr_user_hidden;
constexpr long read_only = attr_get_deferred | attr_read_only | attr_user_read_only;

// A row without a get or set function uses the field at its offset directly, so its type and size
// must match that field in the instance. Rows such as "adapt" and "colormode" have both an offset
// and a setter: reading takes the field, while setting runs the function and its side effects.
// Rows such as "seconds" and "position" have no field and are worked out by their functions.
const attr_row attrs[] = {
    {.name = "moviefile",
     .type = &_vxl_sym_symbol,
     .flags = attr_deferred,
     .get = QOR_METHOD(get_moviefile),
     .set = QOR_METHOD(set_moviefile),
     .ui = {.label = "Movie File"}},
    {.name = "moviename",
     .type = &_vxl_sym_symbol,
     .flags = read_only,
     .offset = offsetof(instance, moviename),
     .ui = {.label = "Movie Name"}},
    {.name = "moviepath",
     .type = &_vxl_sym_symbol,
     .flags = read_only,
     .offset = offsetof(instance, moviepath),
     .ui = {.label = "Movie Path"}},
    {.name = "moviedim", .type = &_vxl_sym_long, .flags = read_only, .size = 2, .get = QOR_METHOD(get_moviedim),
     .ui = {.label = "Movie Dim"}},
    {.name = "vmovie_dim", .type = &_vxl_sym_long, .flags = read_only | hidden, .offset = offsetof(instance, vmovie_dim),
     .size = 2},
    {.name = "adapt",
     .type = &_vxl_sym_char,
     .flags = attr_deferred,
     .offset = offsetof(instance, adapt),
     .set = QOR_METHOD(set_adapt),
     .ui = {.label = "Adapt", .style = "onoff"}},
    {.name = "colormode",
     .type = &_vxl_sym_symbol,
     .flags = attr_deferred,
     .offset = offsetof(instance, colormode),
     .set = QOR_METHOD(set_colormode),
     .ui = {.label = "Colormode", .style = "enum", .enumvals = "argb uyvy"}},
    {.name = "interp", .type = &_vxl_sym_char, .flags = attr_deferred, .offset = offsetof(instance, interp),
     .ui = {.label = "Interp", .style = "onoff"}},
    {.name = "srcrect", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(instance, srcrect),
     .size = 4, .ui = {.label = "Source Rect"}},
    {.name = "dstrect", .type = &_vxl_sym_long, .flags = attr_deferred, .offset = offsetof(instance, dstrect),
     .size = 4, .ui = {.label = "Dest Rect"}},
    {.name = "usesrcrect", .type = &_vxl_sym_char, .flags = attr_deferred, .offset = offsetof(instance, usesrcrect),
     .ui = {.label = "Use Source Rect", .style = "onoff"}},
    {.name = "usedstrect", .type = &_vxl_sym_char, .flags = attr_deferred, .offset = offsetof(instance, usedstrect),
     .ui = {.label = "Use Dest Rect", .style = "onoff"}},
    {.name = "seconds", .type = &_vxl_sym_float32, .flags = read_only, .get = QOR_METHOD(get_seconds),
     .ui = {.label = "Seconds"}},
    {.name = "time_secs",
     .type = &_vxl_sym_float32,
     .flags = attr_deferred,
     .get = QOR_METHOD(get_time_secs),
     .set = QOR_METHOD(set_time_secs),
     .ui = {.label = "Time Seconds"}},
    {.name = "position",
     .type = &_vxl_sym_float32,
     .flags = attr_deferred,
     .get = QOR_METHOD(get_position),
     .set = QOR_METHOD(set_position),
     .ui = {.label = "Position"}},
};

// ---- messages ----

void *read_message(instance *x, long argc, qor_atom *argv, qor_atom *rv)
{
    // The "read" and "asyncread" messages share one function and differ in the kind passed to it.
    return result(read(x, read_kind::load, argc, argv, rv));
}

void *asyncread_message(instance *x, long argc, qor_atom *argv, qor_atom *rv)
{
    return result(read(x, read_kind::asyncload, argc, argv, rv));
}

void *frameasjsurface_message(instance *x, qor_symbol *s, long argc, qor_atom *argv, qor_atom *rv)
{
    return result(frameasjsurface(x, s, argc, argv, rv));
}

void updatetime(instance *x, long duration, long timescale)
{
    // A zero would make the divisions below infinite, so the call is ignored and the earlier
    // values stay.
    if (!duration || !timescale)
        return;
    // The four fields change together, because getters use the inverses and setters the whole
    // numbers. For a duration of 3000 and a timescale of 600, timeunit is 1/600 and invduration
    // 1/3000.
    x->duration = duration;
    x->timescale = timescale;
    x->timeunit = 1.0 / double(timescale);
    x->invduration = 1.0 / double(duration);
}

void *attach_message(instance *x, void *o)
{
    return result(attach(x, o));
}

void *clear_mcalc_message(instance *x, void *m)
{
    return as_arg(clear_mcalc(x, m));
}

void *conform_message(instance *x, void *m, long width, long height, long rowbytes, long force)
{
    return result(conform(x, m, width, height, rowbytes, force));
}

void *draw_message(instance *x, void *m, long image)
{
    return result(draw(x, m, image));
}

void *drawjimage_message(instance *x, void *m)
{
    return result(drawjimage(x, m));
}

void dispose(instance *x, qor_symbol *, long, qor_atom *)
{
    // The owner unloads first, while the names still tell which movie it was; they are emptied
    // afterwards.
    vxl_object_method(x->owner, syms().unload);
    x->clear_pending = 1;
    x->moviename = x->moviepath = _vxl_sym_nothing;
}

void clear(instance *x, qor_symbol *, long, qor_atom *)
{
    // Marks the clearing without doing it here. Unlike dispose, it leaves the movie loaded and its
    // names in place.
    x->clear_pending = 1;
}

void controller_update_state(instance *x)
{
    vxl_object_notify(x->owner, syms().notify_playbar, nullptr);
}

// Each function's parameters must fit the argument type of its row, which is why "dispose" and
// "clear" declare a symbol, a count and atoms they do not use.
const method_row methods[] = {
    {"read", QOR_METHOD(read_message)},
    {"asyncread", QOR_METHOD(asyncread_message)},
    {"frameasjsurface", QOR_METHOD(frameasjsurface_message), QOR_A_GIMMEBACK, method_undocumented},
    {"updatetime", QOR_METHOD(updatetime)},
    {"attach", QOR_METHOD(attach_message)},
    {"clear_mcalc", QOR_METHOD(clear_mcalc_message)},
    {"conform", QOR_METHOD(conform_message)},
    {"draw", QOR_METHOD(draw_message)},
    {"drawjimage", QOR_METHOD(drawjimage_message)},
    {"dispose", QOR_METHOD(dispose), QOR_A_USURP_LOW},
    {"clear", QOR_METHOD(clear), QOR_A_DEFER_LOW},
    {"controller_update_state", QOR_METHOD(controller_update_state)},
};

} // namespace

// ---- shared helpers ----

void *matrix_of(void *o)
{
    // The object is checked for life before a message is sent to it.
    if (!o || !object_islive(o))
        return nullptr;
    // An object that answers as a matrix is taken as it is, a wrapper is asked for the matrix it
    // holds, and anything else gives null.
    void *m = vxl_object_method(o, _vxl_sym_class_vxl_matrix) ? o
              : vxl_object_classname_compare(o, syms().vxl_matrix_wrapper)
                  ? vxl_object_method(o, syms().getmatrix)
                  : nullptr;
    // What a wrapper handed out has not been checked yet, so it passes the same tests as the
    // object itself.
    if (!m || !object_islive(m) || !vxl_object_method(m, _vxl_sym_class_vxl_matrix))
        return nullptr;
    vxl_matrix_info i = info_of(m);
    return sound_record(i) ? m : nullptr;
}

vxl_matrix_info info_of(void *matrix)
{
    // Zeroed, so that a matrix that does not fill it in leaves an empty record and not stray
    // memory.
    vxl_matrix_info i{};
    vxl_object_method(matrix, _vxl_sym_getinfo, &i);
    return i;
}

void set_dims(instance *x, void *matrix, vxl_matrix_info info, int64_t width, int64_t height)
{
    // Both sides are at least 1, so 0 by 240 becomes 1 by 240. The record came by value, which
    // leaves the caller's copy with its old size.
    info.dim[0] = std::max<int64_t>(width, 1);
    info.dim[1] = std::max<int64_t>(height, 1);
    vxl_object_method(matrix, _vxl_sym_setinfo, &info);
    vxl_attr_user_touch(x->owner, _vxl_sym_dim);
}

qor_symbol *owner_colormode(instance *x)
{
    return object_attr_getsym(x->owner, syms().colormode);
}

void free_bitmap(instance *x)
{
    // The reference matrix may still point into the bitmap's memory, so its data pointer is
    // cleared before that memory is freed.
    if (x->reference)
        vxl_object_method(x->reference, _vxl_sym_data, nullptr);
    vxl_bitmap_free(x->bitmap);
    x->bitmap = nullptr;
}

void set_image(instance *x, void *m)
{
    // The instance owns its image: the old one is freed when another or null takes its place, but
    // setting the same one again must not free it.
    if (x->image && x->image != m)
        vxl_object_free(x->image);
    x->image = m;
}

vxl_err attach(instance *x, void *o)
{
    void *m = matrix_of(o);
    if (!m)
        return VXL_ERR_INVALID_PTR;
    qor_symbol *name = vxl_object_findregisteredbyptr(m);
    // A matrix that is not registered counts as the empty name: the owner is then detached from
    // the earlier matrix and attached to none.
    if (!name)
        name = _vxl_sym_nothing;
    // The same name again changes nothing, which avoids a second attachment. On a change the old
    // name is detached first, so the owner is attached to one matrix at a time.
    if (name != x->attached) {
        if (x->attached != _vxl_sym_nothing)
            vxl_object_detach(x->attached, x->owner);
        x->attached = name;
        if (name != _vxl_sym_nothing)
            vxl_object_attach(name, x->owner);
    }
    return VXL_ERR_NONE;
}

} // namespace vxl::movie

using namespace vxl::movie;

extern "C" {

VXL_API long vxl_movie_interface_init(void)
{
    movie_class = vxl::make_class({"vxl_movie_interface", QOR_METHOD(vxl_movie_interface_new),
                                   QOR_METHOD(vxl_movie_interface_free), sizeof(instance), QOR_A_CANT, methods, attrs});
    if (!movie_class)
        return 0;
    // Without the video texture's class the movie class is still registered, but lacks that
    // interface. The interface is added first because output_texture is not in the table above and
    // is looked up on the movie class for the filter.
    if (qor_class *texture = vxl_class_findbyname(syms().vxl_gl_video_texture)) {
        vxl_class_addinterface(movie_class, texture, offsetof(instance, video_texture), 0);
        vxl_attr_addfilterset_proc(vxl_class_attr_get(movie_class, syms().output_texture), filter_output_texture);
    }
    vxl_class_register(movie_class);
    return 0;
}

VXL_API void *vxl_movie_interface_new(void *owner, long width, long height)
{
    auto *x = static_cast<instance *>(vxl_object_alloc(movie_class));
    if (!x)
        return nullptr;
    x->owner = owner;
    x->attached = x->moviename = x->moviepath = _vxl_sym_nothing;
    vxl_matrix_info ref{};
    vxl_matrix_info_default(&ref);
    // These flags make the matrix use data it is given, which free_bitmap takes away again.
    ref.flags = VXL_MATRIX_DATA_FLAGS_USE | VXL_MATRIX_DATA_REFERENCE;
    x->reference = vxl_matrix_new(&ref);
    // A size of 0 by 0 means none was asked for, so the instance adapts and its rectangles start
    // as 0 0 1 1. With 320 by 240, adapt is off and they are 0 0 320 240.
    x->adapt = width == 0 && height == 0;
    x->colormode = syms().argb;
    x->pending_reformat = reformat_rebuild;
    const int64_t rect[4] = {0, 0, std::max<long>(width, 1), std::max<long>(height, 1)};
    std::copy(rect, rect + 4, x->srcrect);
    std::copy(rect, rect + 4, x->dstrect);
    // The video texture is optional: a null here does not fail the creation, unlike the three
    // objects tested below.
    if ((x->video_texture = vxl_object_new(syms().vxl_gl_video_texture, owner)))
        vxl_attr_setlong(x->video_texture, syms().parentglready, 1);
    // 1.0 keeps the time getters defined until updatetime brings real values.
    x->timeunit = x->invduration = 1.0;
    x->conversion = vxl_matrix_new(nullptr);
    x->converter = vxl_object_new(syms().vxl_argb2uyvy);
    if (!x->reference || !x->conversion || !x->converter) {
        vxl_object_free(x);
        return nullptr;
    }
    return x;
}

VXL_API void vxl_movie_interface_free(void *movie)
{
    instance *x = as_instance(movie);
    if (!x)
        return;
    // The owner is detached while the attached name is still known, before the objects below go.
    if (x->attached && x->attached != _vxl_sym_nothing)
        vxl_object_detach(x->attached, x->owner);
    // Comes before the loop, because free_bitmap sends a message to the reference matrix that the
    // loop frees.
    free_bitmap(x);
    set_image(x, nullptr);
    // An instance whose creation failed halfway can hold nulls here, so each is tested.
    for (void *o : {x->reference, x->video_texture, x->conversion, x->converter})
        if (o)
            vxl_object_free(o);
    x->reference = x->video_texture = x->conversion = x->converter = nullptr;
}

} // extern "C"
