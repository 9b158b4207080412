// The shapes of shader parameters: rows, columns and element kind of the 110
// type names, and the state names that replace a type's shape, both made into
// symbol-keyed tables on first use.
#include "gl/resources/shader/shader.hpp"

#include <string>
#include <unordered_map>

namespace vxl::shader {
namespace {

constexpr int64_t integer = VXL_GL_PARAM_INTEGER, boolean = VXL_GL_PARAM_BOOLEAN, floating = VXL_GL_PARAM_FLOAT;

struct family {
    const char *base;
    int64_t kind;
};

// "bool", "int", "float": one value.
const family scalars[] = {{"bool", boolean}, {"int", integer}, {"float", floating}};
// "bvec2" to "vec4": the digit is the rows.
const family glsl_vectors[] = {{"bvec", boolean}, {"ivec", integer}, {"vec", floating}};
// "bool2" to "fixed4" (rows), and "bool1x1" to "fixed4x4" (rows x columns).
const family cg_families[] = {
    {"bool", boolean}, {"int", integer}, {"float", floating}, {"half", floating}, {"fixed", integer}};

// How a state replaces the shape of the parameter's type.
enum class state_form : uint8_t {
    mat4,          // 4 x 4 floats
    normal_matrix, // a type of 16 or 12 components as it is, else 3 x 3
    vec3,          // 3 x 1 floats
    type_rows,     // the type's rows x 1 floats
};

// One state name, prefix then suffix, and with numbered also the eight names
// with a digit 0 to 7 between them ("LIGHT" "_POSITION": "LIGHT_POSITION",
// "LIGHT0_POSITION" ...). The digit of a texture matrix state is its unit.
struct state_family {
    const char *prefix, *suffix;
    state_form form;
    bool numbered = false;
    bool digit_is_unit = false;
};

const state_family state_families[] = {
    {"WORLD_MATRIX", "", state_form::mat4},
    {"VIEW_MATRIX", "", state_form::mat4},
    {"MODELVIEW_MATRIX", "", state_form::mat4},
    {"PROJECTION_MATRIX", "", state_form::mat4},
    {"VIEW_PROJECTION_MATRIX", "", state_form::mat4},
    {"MODELVIEW_PROJECTION_MATRIX", "", state_form::mat4},
    {"PREV_MODELVIEW_PROJECTION_MATRIX", "", state_form::mat4},
    {"TEXTURE", "_MATRIX", state_form::mat4, true, true},
    {"LIGHT_VIEWPROJ_MATRIX", "", state_form::mat4, true},
    {"NORMAL_MATRIX", "", state_form::normal_matrix},
    {"POSITION", "", state_form::vec3},
    {"NORMAL", "", state_form::vec3},
    {"TANGENT", "", state_form::vec3},
    {"BITANGENT", "", state_form::vec3},
    {"TEXCOORD", "", state_form::type_rows, true},
    {"TEXDIM", "", state_form::type_rows, true},
    {"AMBIENT", "", state_form::type_rows},
    {"DIFFUSE", "", state_form::type_rows},
    {"SPECULAR", "", state_form::type_rows},
    {"LIGHT", "_POSITION", state_form::type_rows, true},
};

struct state_entry {
    state_form form;
    int64_t unit;
};

struct tables {
    std::unordered_map<const qor_symbol *, shape> types;
    std::unordered_map<const qor_symbol *, state_entry> states;
};

void add_type(tables &t, const std::string &name, int64_t rows, int64_t columns, int64_t kind)
{
    t.types[gensym(name.c_str())] = shape{rows, columns, kind};
}

tables make_tables()
{
    tables t;
    for (const family &f : scalars)
        add_type(t, f.base, 1, 1, f.kind);
    for (int64_t d = 2; d <= 4; ++d) {
        for (const family &f : glsl_vectors)
            add_type(t, f.base + std::to_string(d), d, 1, f.kind);
        add_type(t, "mat" + std::to_string(d), d, d, floating);
        for (const family &f : cg_families)
            add_type(t, f.base + std::to_string(d), d, 1, f.kind);
    }
    for (const family &f : cg_families)
        for (int64_t n = 1; n <= 4; ++n)
            for (int64_t m = 1; m <= 4; ++m) {
                // "bool1x2" to "bool1x4" are columns of 2 to 4 rows.
                const bool bool_column = f.kind == boolean && n == 1 && m > 1;
                add_type(t, f.base + std::to_string(n) + "x" + std::to_string(m), bool_column ? m : n,
                         bool_column ? 1 : m, f.kind);
            }
    for (const state_family &s : state_families) {
        t.states[gensym((std::string(s.prefix) + s.suffix).c_str())] = state_entry{s.form, 0};
        for (int64_t d = 0; s.numbered && d <= 7; ++d)
            t.states[gensym((s.prefix + std::to_string(d) + s.suffix).c_str())] =
                state_entry{s.form, s.digit_is_unit ? d : 0};
    }
    return t;
}

const tables &shape_tables()
{
    static const tables t = make_tables();
    return t;
}

} // namespace

shape shape_of(const vxl_gl_shader_param *p)
{
    const tables &t = shape_tables();
    const auto type = t.types.find(p->type);
    shape s = type != t.types.end() ? type->second : shape{1, 1, floating};
    if (const auto state = t.states.find(p->state); state != t.states.end()) {
        const int64_t components = s.rows * s.columns;
        switch (state->second.form) {
        case state_form::mat4: s = {4, 4, floating}; break;
        case state_form::normal_matrix:
            s = components == 16 || components == 12 ? shape{s.rows, s.columns, floating} : shape{3, 3, floating};
            break;
        case state_form::vec3: s = {3, 1, floating}; break;
        case state_form::type_rows: s = {s.rows, 1, floating}; break;
        }
    }
    if (p->kind == syms().local || p->kind == syms().environment)
        s.rows = 4;
    return s;
}

int64_t state_unit(const qor_symbol *state)
{
    const tables &t = shape_tables();
    const auto found = t.states.find(state);
    return found != t.states.end() ? found->second.unit : 0;
}

bool is_vertex_attribute_state(const qor_symbol *state)
{
    const syms_t &s = syms();
    for (const qor_symbol *v : {s.POSITION, s.NORMAL, s.TEXCOORD, s.TANGENT, s.BITANGENT, s.EDGEFLAG, s.VERTEX_ATTR})
        if (state == v)
            return true;
    return false;
}

} // namespace vxl::shader
