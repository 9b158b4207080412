// The tests' video engine: its classes log what they receive.
#include "video/recording_engine.hpp"

#include "vexil/vexil.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace test::engine {

namespace {

using made = movie_object;

// A class made once per name, for the process: classes keep what mixing an
// interface in made for as long as they live. Its objects are made only
// while an engine_class of its name is in scope.
constexpr int slots = 16;
std::array<qor_class *, slots> slot_class{};
// True from an engine_class's constructor to its destructor; made_new<I> answers null while it is
// false.
std::array<bool, slots> slot_installed{};

// Puts the object's class name before the line, so that lines from several classes can share the
// one log.
void add(void *o, const std::string &line)
{
    log().push_back(std::string(object_classname(o)->s_name) + " " + line);
}

void *as_arg(intptr_t v)
{
    return reinterpret_cast<void *>(v);
}

// Symbols give their name, floats go through std::to_string with its six decimals (0.5 becomes
// "0.500000"), and every other atom type is read as a long.
std::string text_of(const qor_atom &a)
{
    if (a.a_type == QOR_A_SYM)
        return atom_getsym(&a)->s_name;
    if (a.a_type == QOR_A_FLOAT)
        return std::to_string(atom_getfloat(&a));
    return std::to_string(atom_getlong(&a));
}

// Joins the atoms with single spaces. A null argv gives an empty string whatever argc says.
std::string texts_of(long argc, const qor_atom *argv)
{
    std::string t;
    for (long i = 0; argv && i < argc; ++i) {
        if (i)
            t += ' ';
        t += text_of(argv[i]);
    }
    return t;
}

// The constructor is not told which class it serves, so the template index says which slot to
// allocate from. That is why each slot needs an instantiation of its own.
template <int I> void *made_new(long width, long height, long third)
{
    if (!slot_installed[I])
        return nullptr;
    auto *x = static_cast<made *>(vxl_object_alloc(slot_class[I]));
    if (!x)
        return nullptr;
    x->size[0] = width, x->size[1] = height, x->size[2] = third;
    std::string name = object_classname(x)->s_name;
    // Cuts the engine's part out of the class name. In "vxl_movie_foo_imp" the search from 4 finds
    // the underscore at 9, so the part starts at 10 and is 17 - 9 - 5 = 3 long: "foo". The kind
    // must hold no underscore; the engine's part may.
    x->engine = gensym(name.substr(name.find('_', 4) + 1, name.size() - name.find('_', 4) - 5).c_str());
    add(x, "new " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(third));
    // Only movie owners get an interface object, so only they can be passed to call(), which sends
    // to base.
    if (name.starts_with("vxl_movie_"))
        x->base = vxl_movie_interface_new(x, width, height);
    return x;
}

// Frees the interface object that made_new created for a movie; other kinds have none.
void made_free(made *x)
{
    if (x->base)
        vxl_object_free(x->base);
}

// ---- the movie owner's messages ----

// A movie that opens is 4 x 2 unless the test said otherwise.
long opened(made *x)
{
    // The default applies only when both dimensions are zero, so one set by the test is kept, as
    // is the size from an earlier open. A failed load leaves movie_dim untouched.
    if (!x->load_result && !x->movie_dim[0] && !x->movie_dim[1])
        x->movie_dim[0] = 4, x->movie_dim[1] = 2;
    return x->load_result;
}

long load(made *x, const char *path, long url, qor_symbol *mode)
{
    add(x, std::string("load ") + path + " " + std::to_string(url) + " " + mode->s_name);
    return opened(x);
}

// Answers at once, just as load does; only the logged word differs. It does not send image_ready
// itself.
long asyncload(made *x, const char *path, long url, qor_symbol *mode)
{
    add(x, std::string("asyncload ") + path + " " + std::to_string(url) + " " + mode->s_name);
    return opened(x);
}

// A kinmod engine answers a frame as a surface of 2 x 1 pixels.
long loadframe(made *x, const char *path, long argc, qor_atom *argv, qor_atom *rv)
{
    add(x, std::string("loadframe ") + path + " " + texts_of(argc, argv));
    // Other engines, a missing rv or a failing load_result leave rv as it was, and just the result
    // is returned.
    if (x->engine == gensym("kinmod") && rv && !x->load_result) {
        auto *pixels = static_cast<unsigned char *>(sysmem_newptr(16));
        for (int i = 0; i < 16; ++i)
            pixels[i] = pattern(i, 0);
        // The surface takes the buffer over, with sysmem_freeptr as its destroy function, so it
        // must not be freed here.
        atom_setobj(rv, jgraphics_image_surface_create_for_data(pixels, 0, 2, 1, 16, sysmem_freeptr, pixels));
    }
    return x->load_result;
}

void image_ready(made *x, long async) { add(x, "image_ready " + std::to_string(async)); }
void unload(made *x) { add(x, "unload"); }
void reformat(made *x, void *, void *, qor_symbol *mode, long texture)
{
    add(x, std::string("reformat ") + mode->s_name + " " + std::to_string(texture));
}

long do_planemap(made *x, vxl_matrix_frommatrix_info *p, qor_symbol *mode, vxl_matrix_info *info)
{
    // snprintf cuts a longer line at 511 characters. The casts below make each variadic argument
    // match its %lu or %ld.
    char t[512];
    std::snprintf(t, sizeof t, "do_planemap %lu %s %ld map %ld %ld %ld %ld %ld %ld src %ld %ld %ld %ld dst %ld %ld %ld %ld",
                  (unsigned long)p->flags, mode->s_name, long(info->planecount), long(p->planemap[0]),
                  long(p->planemap[1]), long(p->planemap[2]), long(p->planemap[3]), long(p->planemap[4]),
                  long(p->planemap[5]), long(p->srcdimstart[0]), long(p->srcdimstart[1]), long(p->srcdimend[0]),
                  long(p->srcdimend[1]), long(p->dstdimstart[0]), long(p->dstdimstart[1]), long(p->dstdimend[0]),
                  long(p->dstdimend[1]));
    add(x, t);
    return x->planemap_result;
}

// Writes frame_rowbytes * frame_height bytes, so data must have room for them. For a 4 x 2 movie
// after movie_calc that is 16 * 2 = 32 bytes, with the second row starting at 16.
long copy_bitmap(made *x, char *data)
{
    add(x, "copy_bitmap");
    for (long y = 0; y < x->frame_height; ++y)
        for (long i = 0; i < x->frame_rowbytes; ++i)
            data[y * x->frame_rowbytes + i] = char(pattern(i, y));
    return 0;
}

long submit_texture(made *x, void *texture, _vxl_bitmap *bitmap)
{
    // Logs whether each pointer was given, not its value, since addresses differ from run to run.
    add(x, std::string("submit_texture ") + (texture ? "texture" : "null") + " " + (bitmap ? "bitmap" : "null"));
    return x->submit_result;
}

void do_clear(made *x) { add(x, "do_clear"); }

// The output matrix, given alone or first in a list.
void *output_of(void *outputs)
{
    if (outputs && object_classname(outputs) == gensym("linklist"))
        return vxl_linklist_getindex(static_cast<qor_linklist *>(outputs), 0);
    return outputs;
}

// A frame of movie_dim, as an engine delivers one: conform, fill, draw.
long movie_calc(made *x, void *, void *outputs)
{
    void *m = output_of(outputs);
    add(x, "matrix_calc");
    // Set before anything is sent to the interface, because copy_bitmap takes its bounds from
    // these two fields. Four bytes a pixel make a row of 16 for a width of 4.
    x->frame_rowbytes = 4 * x->movie_dim[0];
    x->frame_height = x->movie_dim[1];
    // The result comes back in a pointer and is narrowed to a long. Anything but zero ends the
    // frame here, before "draw".
    if (long e = long(intptr_t(call(x, "conform", m, as_arg(x->movie_dim[0]), as_arg(x->movie_dim[1]),
                                    as_arg(x->frame_rowbytes), nullptr))))
        return e;
    return long(intptr_t(call(x, "draw", m, nullptr)));
}

// The owner's own "read" hides the interface's, so after logging it passes the arguments on
// through call(), which sends to base and so does not come back here.
void *movie_read(made *x, qor_symbol *, long argc, qor_atom *argv, qor_atom *rv)
{
    add(x, "read " + texts_of(argc, argv));
    return call(x, "read", as_arg(argc), argv, rv);
}

long matrix_to_image(made *x, void *, long argc, qor_atom *argv, void *)
{
    add(x, "matrix_to_image " + texts_of(argc, argv));
    return 0;
}

// ---- the recorder's ----

void record_write(made *x, qor_symbol *, long argc, qor_atom *argv) { add(x, "write " + texts_of(argc, argv)); }

long record_calc(made *x, void *m, void *)
{
    // Zeroed first, so that dimensions "getinfo" does not fill in are logged as 0.
    vxl_matrix_info i{};
    vxl_object_method(output_of(m), gensym("getinfo"), &i);
    add(x, "matrix_calc " + std::to_string(i.dim[0]) + " " + std::to_string(i.dim[1]));
    return 0;
}

// Answers through rv with an atomarray of two atoms, the symbol recorded.mov and the long 1.
void record_stop(made *x, qor_symbol *, long, qor_atom *, qor_atom *rv)
{
    add(x, "stop");
    qor_atom a[2];
    atom_setsym(a, gensym("recorded.mov"));
    atom_setlong(a + 1, 1);
    atom_setobj(rv, object_new(gensym("nobox"), gensym("atomarray"), as_arg(2), a));
}

// A size of 0 makes a single-value attribute, any other an array of that many. The array form
// takes the size after the type and one more null before the offset. Numbers go through as_arg so
// that each variadic argument is as wide as a pointer.
void add_offset_attr(qor_class *c, const char *name, qor_symbol *type, long size, size_t offset)
{
    void *a = size ? vxl_object_new(_vxl_sym_vxl_attr_offset_array, name, type, as_arg(size), nullptr, nullptr,
                                    nullptr, nullptr, as_arg(intptr_t(offset)))
                   : vxl_object_new(_vxl_sym_vxl_attr_offset, name, type, nullptr, nullptr, nullptr,
                                    as_arg(intptr_t(offset)));
    vxl_class_addattr(c, a);
}

void add_movie_owner(qor_class *c)
{
    // These messages are added as QOR_A_CANT, so their arguments arrive unchecked and each
    // function's parameters must agree with what the sender passes.
    const std::pair<const char *, qor_method> cant[] = {
        {"load", QOR_METHOD(load)},
        {"asyncload", QOR_METHOD(asyncload)},
        {"loadframe", QOR_METHOD(loadframe)},
        {"image_ready", QOR_METHOD(image_ready)},
        {"unload", QOR_METHOD(unload)},
        {"reformat", QOR_METHOD(reformat)},
        {"do_planemap", QOR_METHOD(do_planemap)},
        {"copy_bitmap", QOR_METHOD(copy_bitmap)},
        {"submit_texture", QOR_METHOD(submit_texture)},
        {"do_clear", QOR_METHOD(do_clear)},
        {"matrix_calc", QOR_METHOD(movie_calc)},
        {"matrix_to_image", QOR_METHOD(matrix_to_image)},
    };
    for (auto &[name, fn] : cant)
        vxl_class_addmethod(c, fn, name, QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(movie_read), "read", QOR_A_GIMMEBACK, 0);
    add_offset_attr(c, "engine", _vxl_sym_symbol, 0, offsetof(made, engine));
    add_offset_attr(c, "time", _vxl_sym_long, 0, offsetof(made, time));
    add_offset_attr(c, "movie_dim", _vxl_sym_long, 2, offsetof(made, movie_dim));
    add_offset_attr(c, "dim", _vxl_sym_long, 2, offsetof(made, dim));
    add_offset_attr(c, "unique", _vxl_sym_long, 0, offsetof(made, unique));
    add_offset_attr(c, "force_align_bitmap", _vxl_sym_long, 0, offsetof(made, force_align_bitmap));
    add_offset_attr(c, "rate", _vxl_sym_float64, 0, offsetof(made, rate));
    // The offset tells the class which field holds the interface object, the base that made_new
    // fills. The interface class is looked up by name, so it must be registered before the first
    // movie engine_class is made.
    vxl_class_addinterface(c, vxl_class_findbyname(gensym("vxl_movie_interface")), offsetof(made, base), 0);
}

void add_recorder(qor_class *c)
{
    vxl_class_addmethod(c, QOR_METHOD(record_write), "write", QOR_A_GIMME, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_calc), "matrix_calc", QOR_A_CANT, 0);
    vxl_class_addmethod(c, QOR_METHOD(record_stop), "stop", QOR_A_GIMMEBACK, 0);
}

// Expands to made_new<0> up to made_new<15>, so that slot_new[i] allocates from slot_class[i].
template <int... I> constexpr std::array<qor_method, slots> constructors(std::integer_sequence<int, I...>)
{
    return {QOR_METHOD(made_new<I>)...};
}
const std::array<qor_method, slots> slot_new = constructors(std::make_integer_sequence<int, slots>());

// ---- engine objects ----

std::mutex engine_lock;
// Shared by add_engine_objects, which fills it, and engine_loader, which makes classes from it;
// both hold engine_lock.
std::set<std::string> engine_names; // entered, with or without their class

// One constructor serves every engine object class: the name it is called with finds the class to
// allocate.
void *engine_new(qor_symbol *name, long, qor_atom *)
{
    return object_alloc(class_findbyname(gensym("box"), name));
}

void engine_init(void *o) { add(o, "init"); }
void engine_terminate(void *o) { add(o, "terminate"); }

// The same loader is entered for every name and is not told which one was asked for, so it makes
// the classes of all names entered so far.
void engine_loader()
{
    std::lock_guard<std::mutex> guard(engine_lock);
    for (const std::string &name : engine_names) {
        // Names whose class already exists are passed over, so a later run registers only the new
        // ones.
        if (class_findbyname(gensym("box"), gensym(name.c_str())))
            continue;
        qor_class *c = class_new(name.c_str(), QOR_METHOD(engine_new), nullptr, long(sizeof(qor_object)), nullptr,
                                 QOR_A_GIMME, 0);
        class_addmethod(c, QOR_METHOD(engine_init), "init", QOR_A_CANT, 0);
        class_addmethod(c, QOR_METHOD(engine_terminate), "terminate", QOR_A_CANT, 0);
        class_register(gensym("box"), c);
    }
}

} // namespace

// Sends the message to the interface object directly, whether or not the owner has a message of
// that name. Where it has none, it first checks that "decorator" leads to the same object.
void *call(movie_object *owner, const char *message, void *a, void *b, void *c, void *d, void *e)
{
    qor_symbol *s = gensym(message);
    // The owner's own message of a name hides the interface's from "decorator".
    if (!object_getmethod(owner, s)) {
        // An EXPECT, so a mismatch fails the test but the message is still sent.
        EXPECT_EQ(vxl_object_method(owner, gensym("decorator"), s), owner->base) << message;
    }
    return vxl_object_method(owner->base, s, a, b, c, d, e);
}

// Made on first use and returned by reference. Lines pile up for the whole process until a caller
// empties it.
std::vector<std::string> &log()
{
    static std::vector<std::string> lines;
    return lines;
}

engine_class::engine_class(const char *kind, const char *engine)
{
    char name[256];
    // made_new takes this name apart again, so the two must agree on its form.
    std::snprintf(name, sizeof name, "vxl_%s_%s_imp", kind, engine);
    name_ = gensym(name);
    slot_ = 0;
    // Stops at this name's slot or at the first free one. With two classes made, a new name gets
    // slot 2, while a known name gets its old slot and skips registration.
    while (slot_ < slots && slot_class[slot_] && vxl_class_nameget(slot_class[slot_]) != name_)
        ++slot_;
    // slot_ stays equal to slots here, which the destructor reads as having nothing to switch off.
    if (slot_ == slots) {
        ADD_FAILURE() << "too many engine classes";
        return;
    }
    if (!slot_class[slot_]) {
        // The three QOR_A_DEFLONG arguments are made_new's width, height and third.
        qor_class *c = vxl_class_new(name, slot_new[slot_], QOR_METHOD(made_free), long(sizeof(made)),
                                     QOR_A_DEFLONG, QOR_A_DEFLONG, QOR_A_DEFLONG, 0);
        // Messages and attributes go in before the class is registered. A kind other than these
        // two gets only the constructor and made_free.
        if (std::string(kind) == "movie")
            add_movie_owner(c);
        else if (std::string(kind) == "record")
            add_recorder(c);
        vxl_class_register(c);
        slot_class[slot_] = c;
    }
    slot_installed[slot_] = true;
}

// Only the flag is dropped; the class stays in its slot for the next engine_class of that name.
engine_class::~engine_class()
{
    if (slot_ < slots)
        slot_installed[slot_] = false;
}

void add_engine_objects(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> guard(engine_lock);
    for (const std::string &n : names) {
        // Entered before the factory entry is added, so the loader finds the name whenever it
        // runs. The class itself is left to the loader.
        engine_names.insert(n);
        qor_factory_add(gensym(n.c_str()), engine_loader);
    }
}

} // namespace test::engine
