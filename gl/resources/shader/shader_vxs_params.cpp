// The parameters a shader description declares: each "param" element made
// into a parameter by the "bind" elements of the loaded language and handed
// to the program it binds to, with a companion of the texture unit that an
// integer parameter names.
#include "core/boundary.hpp"
#include "gl/resources/shader/shader.hpp"
#include "vexil/error.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using vxl::shader::attr_atoms;
using vxl::shader::elements_named;
using vxl::shader::named;
using vxl::shader::syms;

// The assembly register targets: "env" and "env[0]" to "env[7]", "local"
// and "local[0]" to "local[16]".
struct target_kind {
    const char *word;
    long last_index;
    qor_symbol *(*kind)();
};

const target_kind target_kinds[] = {
    {"env", 7, [] { return syms().environment; }},
    {"local", 16, [] { return syms().local; }},
};

// Companions cover the 32 units of a shader, at most 31 of them.
constexpr size_t companion_max = 31;

// The "bind" elements of the first element of the loaded language that has any.
std::vector<vxl_xml_element *> bindings(vxl_gl_shader *x)
{
    for (vxl_xml_element *l : elements_named(x->document, syms().language))
        if (vxl_xml_element_getattribute_sym(l, _vxl_sym_name) == x->language)
            if (std::vector<vxl_xml_element *> binds = elements_named(l, syms().bind); !binds.empty())
                return binds;
    return {};
}

// What one "param" element reads.
struct declared {
    qor_symbol *type, *name, *transform, *state, *description;
    long count;
    attr_atoms defaults, mins, maxs;

    explicit declared(vxl_xml_element *e)
        : type(vxl_xml_element_getattribute_sym(e, syms().type)),
          name(vxl_xml_element_getattribute_sym(e, _vxl_sym_name)),
          transform(vxl_xml_element_getattribute_sym(e, syms().transform)),
          state(vxl_xml_element_getattribute_sym(e, syms().state)),
          description(vxl_xml_element_getattribute_sym(e, syms().description)),
          count(std::max(vxl_xml_element_getattribute_long(e, syms().count), 1L)), defaults(e, syms().default_),
          mins(e, syms().min), maxs(e, syms().max)
    {
    }
};

void give_target(vxl_gl_shader_param *p, vxl_xml_element *bind)
{
    long index = -1;
    vxl_gl_shader_parse_target(vxl_xml_element_getattribute_sym(bind, syms().target), &p->kind, &index);
    p->location = index;
}

// The parameter of one "param" element as one "bind" element makes it.
void make_param(vxl_gl_shader *x, vxl_gl_shader_param *p, const declared &d, vxl_xml_element *bind)
{
    vxl_gl_shader_param_reset(p);
    p->name = d.name;
    p->program = vxl_xml_element_getattribute_sym(bind, syms().program);
    p->type = d.type;
    p->count = d.count;
    p->state = d.state;
    p->transform = d.transform;
    p->description = d.description;
    give_target(p, bind);
    vxl_gl_shader_param_setdefault(p, nullptr, d.defaults.count(), d.defaults.atoms());
    vxl_gl_shader_param_setmin(p, nullptr, d.mins.count(), d.mins.atoms());
    vxl_gl_shader_param_setmax(p, nullptr, d.maxs.count(), d.maxs.atoms());
    for (int64_t i = 0; i < x->pending_count; ++i)
        if (const vxl_gl_shader_param *q = x->pending[i]; q && q->name == d.name)
            vxl_gl_shader_param_setvalueof(p, nullptr, long(q->value_count), q->value);
}

// The companion of the texture unit an integer parameter's first default
// value names, in the next extra slot of the holder.
struct companions {
    vxl_gl_shader_program *holder;
    int64_t next_slot;
    std::vector<long> units;

    void add(vxl_gl_shader *x, const declared &d, const vxl_gl_shader_param *p, vxl_xml_element *bind)
    {
        const long unit = d.defaults.count() > 0 ? long(atom_getlong(d.defaults.atoms())) : 0;
        if (unit < 0 || unit >= VXL_GL_SHADER_UNITS || units.size() >= companion_max ||
            std::find(units.begin(), units.end(), unit) != units.end() || next_slot >= holder->param_slots)
            return;
        vxl_gl_shader_program *vertex = x->programs[0];
        vxl_gl_shader_param *c = holder->params[next_slot++];
        vxl_gl_shader_param_reset(c);
        char name[32];
        std::snprintf(name, sizeof name, "intel_texdim%ld", unit);
        c->name = gensym(name);
        c->program = vertex->name;
        c->type = syms().vec2;
        c->count = 2;
        c->state = p->state;
        c->transform = p->transform;
        c->description = gensym("param to handle texture dimensions");
        give_target(c, bind);
        ++vertex->params_expected;
        units.push_back(unit);
    }
};

// Each parameter of the holder into the list of the program it names, made
// when its first parameter arrives at the size counted for it; from then on
// the count is of the parameters placed.
void hand_out(vxl_gl_shader *x, vxl_gl_shader_program *holder)
{
    for (int64_t i = 0; i < holder->param_slots; ++i) {
        vxl_gl_shader_param *&p = holder->params[i];
        vxl_gl_shader_program *to = p ? vxl_gl_shader_get_program_by_name(x, p->program) : nullptr;
        if (!to)
            continue;
        if (!to->params) {
            if (to->params_expected <= 0 || vxl_gl_shader_program_param_init(to, long(to->params_expected), 0))
                continue;
            to->params_expected = 0;
        }
        if (to->params_expected >= to->param_slots)
            continue;
        to->params[to->params_expected++] = p;
        p = nullptr;
    }
}

vxl_err setup(vxl_gl_shader *x)
{
    const std::vector<vxl_xml_element *> binds = bindings(x);
    if (binds.empty())
        return VXL_ERR_NONE;
    const std::vector<vxl_xml_element *> elements = elements_named(x->document, syms().param);
    const auto integers = std::count_if(elements.begin(), elements.end(), [](vxl_xml_element *e) {
        return vxl_xml_element_getattribute_sym(e, syms().type) == syms().int_;
    });
    vxl::shader::each_program(x, [](vxl_gl_shader_program *p) {
        vxl_gl_shader_program_param_init(p, 0, 0);
        p->params_expected = 0;
    });
    vxl_gl_shader_program *holder = vxl_gl_shader_program_new(nullptr);
    if (!holder || vxl_gl_shader_program_param_init(holder, long(elements.size()) + long(integers), 1)) {
        vxl_object_free(holder);
        return VXL_ERR_INVALID_PTR;
    }
    companions extra{holder, int64_t(elements.size()), {}};
    for (size_t i = 0; i < elements.size(); ++i) {
        const declared d(elements[i]);
        vxl_gl_shader_param *p = holder->params[i];
        for (vxl_xml_element *b : binds) {
            if (!named(d.name) || vxl_xml_element_getattribute_sym(b, syms().param) != d.name)
                continue;
            make_param(x, p, d, b);
            vxl_gl_shader_program *to = vxl_gl_shader_get_program_by_name(x, p->program);
            if (!to)
                continue;
            if (named(p->state)) {
                vxl_gl_shader_param_setvalueof(p, nullptr, 0, nullptr);
                if (vxl::shader::is_vertex_attribute_state(p->state))
                    p->kind = syms().attribute;
            }
            ++to->params_expected;
            if (d.type == syms().int_)
                extra.add(x, d, p, b);
        }
    }
    hand_out(x, holder);
    vxl_object_free(holder);
    return VXL_ERR_NONE;
}

} // namespace

extern "C" {

VXL_API vxl_err vxl_gl_shader_setup_program_params(vxl_gl_shader *x)
{
    if (!x)
        return VXL_ERR_INVALID_PTR;
    return vxl::guarded_err([&] { return setup(x); });
}

VXL_API void vxl_gl_shader_parse_target(qor_symbol *target, qor_symbol **kind, long *index)
{
    qor_symbol *k = target ? target : _vxl_sym_nothing;
    long n = -1;
    const char *text = k->s_name;
    for (const target_kind &t : target_kinds) {
        if (std::strcmp(text, t.word) == 0) {
            k = t.kind();
            n = 0;
        }
        for (long i = 0; i <= t.last_index; ++i) {
            char spelt[32];
            std::snprintf(spelt, sizeof spelt, "%s[%ld]", t.word, i);
            if (std::strcmp(text, spelt) == 0) {
                k = t.kind();
                n = i;
            }
        }
    }
    if (kind)
        *kind = k;
    if (index)
        *index = n;
}

} // extern "C"
