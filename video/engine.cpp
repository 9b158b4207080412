// The video engine front end: the factory classes that pick an engine for
// each new movie, recorder and grabber and make its class, and the start and
// stop messages to every installed engine object.
#include "core/class_spec.hpp"
#include "vexil/error.h"
#include "vexil/movie.h"
#include "vexil/qor_attr.h"
#include "vexil/symbols.h"
#include "vexil/video_engine.h"

#include <atomic>
#include <cstdio>
#include <iterator>

namespace {

using vxl::as_arg;

#define ENGINE_SYMBOLS(S, T)                                                                       \
    S(engine) S(qt) S(avf) S(kinmod) S(qt_kit) S(vxl_movie) S(vxl_record) S(vxl_grab) S(videoengine) \
    S(enumvals) S(init) S(terminate) T(engine_word, "@engine")
VXL_SYMBOLS(syms, ENGINE_SYMBOLS);

// Engine names are filled into class names of at most this many bytes.
constexpr size_t name_limit = 256;

std::atomic<qor_symbol *> default_engine{nullptr};

qor_symbol *default_of()
{
    qor_symbol *e = default_engine.load(std::memory_order_acquire);
    return e ? e : syms().avf;
}

// The pattern filled with the engine's name; null when it does not fit,
// since a cut name could be another engine's class.
qor_symbol *class_name(const char *pattern, qor_symbol *engine)
{
    char name[name_limit];
    const int n = std::snprintf(name, sizeof name, pattern, engine->s_name);
    return n >= 0 && size_t(n) < sizeof name ? gensym(name) : nullptr;
}

// ---- the installed engines ----

// The choices listed for the preference, freed with the reader.
struct installed {
    long count = 0;
    qor_atom *atoms = nullptr;
    installed()
    {
        void *prefs = qor_preferences_object();
        if (!prefs || object_attr_attr_getvalueof(prefs, syms().videoengine, syms().enumvals, &count, &atoms) !=
                          QOR_ERR_NONE) {
            count = 0;
            atoms = nullptr;
        }
    }
    installed(const installed &) = delete;
    installed &operator=(const installed &) = delete;
    ~installed() { sysmem_freeptr(atoms); }
};

// Each installed engine's object is made without a box, told the message and
// freed.
void tell_engines(qor_symbol *message)
{
    installed engines;
    for (long i = 0; i < engines.count; ++i) {
        if (engines.atoms[i].a_type != QOR_A_SYM)
            continue;
        qor_symbol *name = class_name("vxl.%s.engine", vxl_atom_getsym(engines.atoms + i));
        if (void *o = name ? newinstance(name, 0, nullptr) : nullptr) {
            object_method(o, message);
            object_free(o);
        }
    }
}

// ---- choosing the engine ----

// "@engine NAME" among the atoms, else the user's choice, else the default.
qor_symbol *engine_of(long argc, const qor_atom *argv)
{
    for (long i = 0; argv && i < argc; ++i) {
        if (argv[i].a_type != QOR_A_SYM || vxl_atom_getsym(argv + i) != syms().engine_word)
            continue;
        if (i + 1 < argc && argv[i + 1].a_type == QOR_A_SYM)
            return vxl_atom_getsym(argv + i + 1);
        break;
    }
    qor_symbol *chosen = preferences_getsym(syms().videoengine);
    return chosen && chosen != _vxl_sym_nothing ? chosen : default_of();
}

// Size atom i: the atoms before the first attribute word, 0 when missing or
// not a number.
long size_of(long argc, qor_atom *argv, long i)
{
    const long sizes = argv ? qor_vxl_attr_args_offset(argc, argv) : 0;
    if (i >= sizes || (argv[i].a_type != QOR_A_LONG && argv[i].a_type != QOR_A_FLOAT))
        return 0;
    return long(vxl_atom_getlong(argv + i));
}

// What sets the three kinds apart.
struct kind {
    const char *word;       // in the console lines
    const char *pattern;    // the engine's class
    const char *qt_becomes; // the engine that makes this kind for "qt"; null for "qt" itself
    int sizes;              // size atoms passed on
};

constexpr kind movie{"movie", "vxl_movie_%s_imp", nullptr, 2};
constexpr kind record{"record", "vxl_record_%s_imp", "avf", 2};
constexpr kind grab{"grab", "vxl_grab_%s_imp", "qt_kit", 3};

void *make_of(const kind &k, qor_symbol *engine, const long (&size)[3])
{
    if (engine == syms().qt && k.qt_becomes)
        engine = gensym(k.qt_becomes);
    qor_symbol *name = class_name(k.pattern, engine);
    return name ? vxl_object_new(name, as_arg(size[0]), as_arg(size[1]), as_arg(size[2])) : nullptr;
}

// The chosen engine's object, else the default engine's with a warning.
template <const kind &K> void *make_engine_object(qor_symbol *, long argc, qor_atom *argv)
{
    qor_symbol *engine = engine_of(argc, argv);
    long size[3] = {};
    for (int i = 0; i < K.sizes; ++i)
        size[i] = size_of(argc, argv, i);
    void *made = make_of(K, engine, size);
    qor_symbol *fallback = default_of();
    if (!made && engine != fallback && (made = make_of(K, fallback, size)))
        vxl_object_post(nullptr, "vxl.%s: %s video engine not supported - using default %s video engine", K.word,
                        engine->s_name, fallback->s_name);
    if (!made)
        vxl_object_error(nullptr, "vxl.%s: could not load %s video engine", K.word, engine->s_name);
    return made;
}

// The two-long forms pass their sizes on as atoms.
template <qor_symbol *(*Target)()> void *sized_new(long width, long height)
{
    qor_atom a[2];
    vxl_atom_setlong(a, width);
    vxl_atom_setlong(a + 1, height);
    return vxl_object_new(Target(), as_arg(2), a);
}
qor_symbol *movie_class() { return syms().vxl_movie; }
qor_symbol *record_class() { return syms().vxl_record; }

void factory_free(void *) {}

struct factory {
    const char *name;
    qor_method mnew;
    int type1, type2;
};

} // namespace

extern "C" {

VXL_API long vxl_video_init(void)
{
    vxl_movie_interface_init();
    tell_engines(syms().init);
    const factory factories[] = {
        {"vxl_movie", QOR_METHOD(make_engine_object<movie>), QOR_A_GIMME, 0},
        {"vxl_qt_movie", QOR_METHOD(sized_new<movie_class>), QOR_A_DEFLONG, QOR_A_DEFLONG},
        {"vxl_record", QOR_METHOD(make_engine_object<record>), QOR_A_GIMME, 0},
        {"vxl_qt_record", QOR_METHOD(sized_new<record_class>), QOR_A_DEFLONG, QOR_A_DEFLONG},
        {"vxl_grab", QOR_METHOD(make_engine_object<grab>), QOR_A_GIMME, 0},
    };
    for (const factory &f : factories)
        if (qor_class *c = vxl_class_new(f.name, f.mnew, QOR_METHOD(factory_free), long(sizeof(qor_object)),
                                         f.type1, f.type2, 0))
            vxl_class_register(c);
    default_engine.store(syms().avf, std::memory_order_release);
    return 0;
}

VXL_API long vxl_video_terminate(void)
{
    tell_engines(syms().terminate);
    return 0;
}

} // extern "C"
