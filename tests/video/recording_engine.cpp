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

// An engine object: movie, recorder or grabber.
struct made {
    qor_object ob;
    long size[3];
};

constexpr int slots = 8;
std::array<qor_class *, slots> slot_class{};

void add(void *o, const std::string &line)
{
    log().push_back(std::string(object_classname(o)->s_name) + " " + line);
}

template <int I> void *made_new(long width, long height, long third)
{
    auto *x = static_cast<made *>(vxl_object_alloc(slot_class[I]));
    if (!x)
        return nullptr;
    x->size[0] = width, x->size[1] = height, x->size[2] = third;
    add(x, "new " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(third));
    return x;
}

template <int... I> constexpr std::array<qor_method, slots> constructors(std::integer_sequence<int, I...>)
{
    return {QOR_METHOD(made_new<I>)...};
}
const std::array<qor_method, slots> slot_new = constructors(std::make_integer_sequence<int, slots>());

// ---- engine objects ----

std::mutex engine_lock;
std::set<std::string> engine_names; // entered, with or without their class

void *engine_new(qor_symbol *name, long, qor_atom *)
{
    return object_alloc(class_findbyname(gensym("box"), name));
}

void engine_init(void *o) { add(o, "init"); }
void engine_terminate(void *o) { add(o, "terminate"); }

void engine_loader()
{
    std::lock_guard<std::mutex> guard(engine_lock);
    for (const std::string &name : engine_names) {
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

std::vector<std::string> &log()
{
    static std::vector<std::string> lines;
    return lines;
}

engine_class::engine_class(const char *kind, const char *engine)
{
    char name[256];
    std::snprintf(name, sizeof name, "vxl_%s_%s_imp", kind, engine);
    name_ = gensym(name);
    slot_ = 0;
    while (slot_ < slots && slot_class[slot_])
        ++slot_;
    if (slot_ == slots) {
        ADD_FAILURE() << "too many engine classes at once";
        return;
    }
    qor_class *c = vxl_class_new(name, slot_new[slot_], nullptr, long(sizeof(made)), QOR_A_DEFLONG, QOR_A_DEFLONG,
                                 QOR_A_DEFLONG, 0);
    vxl_class_register(c);
    slot_class[slot_] = c;
}

engine_class::~engine_class()
{
    if (slot_ < slots) {
        class_free(slot_class[slot_]);
        slot_class[slot_] = nullptr;
    }
}

void add_engine_objects(const std::vector<std::string> &names)
{
    std::lock_guard<std::mutex> guard(engine_lock);
    for (const std::string &n : names) {
        engine_names.insert(n);
        qor_factory_add(gensym(n.c_str()), engine_loader);
    }
}

} // namespace test::engine
