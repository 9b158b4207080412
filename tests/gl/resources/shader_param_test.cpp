// Shader parameters: the shapes of all type names and state families against
// a reference read from the names' spelling, how a value fills, repeats and
// grows into an array, the upload arrays with their limits and conversions,
// defaults, and the program-setting variant.
#include "shader_fixture.hpp"

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using test::F;
using test::L;
using test::S;
using test::sy;

// The defaulted equality compares rows, columns and kind together, so a right size with a wrong
// kind still fails a test.
struct shape {
    // The kind is 0 for integer uploads, 1 for booleans and 2 for floats, as the table in
    // reference() assigns them.
    long rows, columns, kind;
    bool operator==(const shape &) const = default;
};

// Lets a failed comparison print the two shapes as text; gtest finds it because it sits in the
// same namespace as the type.
std::ostream &operator<<(std::ostream &o, const shape &s)
{
    return o << s.rows << "x" << s.columns << " kind " << s.kind;
}

class ShaderParam : public test::shader_test {
protected:
    // Frees what make() handed out while the base fixture is still up, then lets the base tear
    // down.
    void TearDown() override
    {
        for (vxl_gl_shader_param *p : params_)
            vxl_object_free(p);
        test::shader_test::TearDown();
    }
    // The fixture owns the result, so tests never free it. A null state is written to the
    // parameter, while a null kind leaves the one it was created with.
    vxl_gl_shader_param *make(const char *type, const char *state = nullptr, const char *kind = nullptr)
    {
        vxl_gl_shader_param *p = vxl_gl_shader_param_new(sy("p"));
        EXPECT_NE(p, nullptr);
        params_.push_back(p);
        p->type = sy(type);
        p->state = state ? sy(state) : nullptr;
        if (kind)
            p->kind = sy(kind);
        return p;
    }
    // Taking the vector by value lets tests pass a braced list. Its atoms live just for the call,
    // and an empty list passes a count of zero.
    static vxl_err set(vxl_gl_shader_param *p, std::vector<qor_atom> v)
    {
        return vxl_gl_shader_param_setvalueof(p, nullptr, long(v.size()), v.data());
    }
    // The tests write type and state straight into the fields, so a value is set first and the
    // shape is read after it. The product of rows and columns is checked along the way.
    static shape shape_of(vxl_gl_shader_param *p)
    {
        set(p, {F(1)});
        EXPECT_EQ(p->components, p->rows * p->columns);
        return {long(p->rows), long(p->columns), long(p->element_kind)};
    }
    // Copies the float upload array; a parameter without one gives an empty vector, not a failure.
    static std::vector<float> floats(const vxl_gl_shader_param *p)
    {
        return p->floats ? std::vector<float>(p->floats, p->floats + p->float_count) : std::vector<float>{};
    }
    static std::vector<int32_t> ints(const vxl_gl_shader_param *p)
    {
        return p->integers ? std::vector<int32_t>(p->integers, p->integers + p->integer_count) : std::vector<int32_t>{};
    }
    // Reads the stored atoms instead of the upload array; the two differ once a limit clamps, as 2
    // stored and 1 uploaded.
    static std::vector<float> values(const vxl_gl_shader_param *p)
    {
        return numbers(std::vector<qor_atom>(p->value, p->value + p->value_count));
    }

private:
    std::vector<vxl_gl_shader_param *> params_;
};

// The shape a name spells: the family gives the kind, the digits the rows and
// columns; "bool1x2" to "bool1x4" are single columns.
shape reference(const std::string &name)
{
    struct base {
        const char *word;
        long kind;
        bool square;
    };
    // Words are matched at the start of the name, so "bvec2" is not taken for "vec". No word is a
    // prefix of another, which leaves the order of the table free.
    const base bases[] = {{"bvec", 1, false}, {"ivec", 0, false}, {"vec", 2, false},  {"mat", 2, true},
                          {"bool", 1, false}, {"int", 0, false},  {"float", 2, false}, {"half", 2, false},
                          {"fixed", 0, false}};
    for (const base &b : bases) {
        const std::string w = b.word;
        if (name.compare(0, w.size(), w) != 0)
            continue;
        const std::string rest = name.substr(w.size());
        if (rest.empty())
            return {1, 1, b.kind};
        // A single digit is the number of rows; a square family repeats it as columns, so "vec3"
        // is 3x1 and "mat3" is 3x3.
        if (rest.size() == 1)
            return {rest[0] - '0', b.square ? rest[0] - '0' : 1, b.kind};
        // What is left has the form digit, x, digit: "float4x3" leaves "4x3", giving 4 rows and 3
        // columns.
        const long n = rest[0] - '0', m = rest[2] - '0';
        if (b.kind == 1 && n == 1 && m > 1)
            return {m, 1, 1};
        return {n, m, b.kind};
    }
    return {1, 1, 2};
}

std::vector<std::string> all_type_names()
{
    std::vector<std::string> names = {"bool", "int", "float"};
    for (const char *b : {"bvec", "ivec", "vec", "mat"})
        for (char d : {'2', '3', '4'})
            names.push_back(std::string(b) + d);
    for (const char *b : {"bool", "int", "float", "half", "fixed"})
        for (char d : {'2', '3', '4'})
            names.push_back(std::string(b) + d);
    // Sixteen sizes for five families make 80 names; with 3 scalars, 12 vectors and matrices and
    // 15 short forms that is the 110 the test expects.
    for (const char *b : {"bool", "int", "float", "half", "fixed"})
        for (char n : {'1', '2', '3', '4'})
            for (char m : {'1', '2', '3', '4'})
                names.push_back(std::string(b) + n + 'x' + m);
    return names;
}

TEST_F(ShaderParam, EveryTypeNameHasTheShapeItsSpellingGivesAndOthersAreOneFloat)
{
    const std::vector<std::string> names = all_type_names();
    // Guards the generator: a loop that lost a family or digit would otherwise just test fewer
    // names and pass.
    EXPECT_EQ(names.size(), 110u);
    for (const std::string &n : names) {
        SCOPED_TRACE(n);
        EXPECT_EQ(shape_of(make(n.c_str())), reference(n));
    }
    // Spot checks of the reference itself.
    EXPECT_EQ(reference("bool1x3"), (shape{3, 1, 1}));
    EXPECT_EQ(reference("fixed3x2"), (shape{3, 2, 0}));
    EXPECT_EQ(reference("mat3"), (shape{3, 3, 2}));
    // The expected shape is written out here because reference() does not validate sizes: it would
    // read "vec5" as 5x1.
    for (const char *other : {"vec5", "mat1", "Float", "int5x5", "double", ""}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(shape_of(make(other)), (shape{1, 1, 2}));
    }
}

TEST_F(ShaderParam, StatesReplaceTheShapeOfTheType)
{
    struct row {
        const char *state, *type;
        shape want;
    };
    // NORMAL_MATRIX falls back to 3x3 unless the type has 12 or 16 components. Texture
    // coordinates, texture sizes and light positions keep the rows of the type but turn its kind
    // to float, so "bvec3" becomes 3x1 of kind 2. POSITION, BITANGENT and SPECULAR are 3x1
    // whatever the type.
    std::vector<row> rows = {
        {"NORMAL_MATRIX", "int", {3, 3, 2}},
        {"NORMAL_MATRIX", "mat4", {4, 4, 2}},      // 16 components are kept
        {"NORMAL_MATRIX", "float4x3", {4, 3, 2}},  // and 12
        {"NORMAL_MATRIX", "mat2", {3, 3, 2}},
        {"POSITION", "vec4", {3, 1, 2}},
        {"BITANGENT", "int", {3, 1, 2}},
        {"TEXCOORD7", "int", {1, 1, 2}},
        {"TEXCOORD", "ivec4", {4, 1, 2}},
        {"TEXDIM3", "vec2", {2, 1, 2}},
        {"SPECULAR", "mat3", {3, 1, 2}},
        {"LIGHT5_POSITION", "vec4", {4, 1, 2}},
        {"LIGHT_POSITION", "bvec3", {3, 1, 2}},
        {"CAMERA_POSITION", "ivec3", {3, 1, 0}}, // not in the table: as the type
        {"LIGHT8_POSITION", "int", {1, 1, 0}},
        {"TEXTURE8_MATRIX", "int", {1, 1, 0}},
    };
    std::vector<std::string> matrices = {"WORLD_MATRIX", "VIEW_MATRIX", "MODELVIEW_MATRIX", "PROJECTION_MATRIX",
                                         "TEXTURE_MATRIX", "LIGHT_VIEWPROJ_MATRIX", "VIEW_PROJECTION_MATRIX",
                                         "MODELVIEW_PROJECTION_MATRIX", "PREV_MODELVIEW_PROJECTION_MATRIX"};
    for (char d = '0'; d <= '7'; ++d) {
        matrices.push_back(std::string("TEXTURE") + d + "_MATRIX");
        matrices.push_back(std::string("LIGHT_VIEWPROJ_MATRIX") + d);
    }
    // The rows keep pointers into these strings, so the list must be complete before this loop: a
    // later push_back could move the strings and leave the pointers dangling.
    for (const std::string &m : matrices)
        rows.push_back({m.c_str(), "int", {4, 4, 2}});
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.state) + " " + r.type);
        EXPECT_EQ(shape_of(make(r.type, r.state)), r.want);
    }
}

TEST_F(ShaderParam, ATextureMatrixStateGivesItsUnitOnce)
{
    vxl_gl_shader_param *p = make("mat4", "TEXTURE3_MATRIX");
    set(p, {F(0)});
    EXPECT_EQ(p->state_index, 3);
    // Changing the state of a parameter that already has its index does not renumber it; another
    // unit needs a new parameter, as below.
    p->state = sy("TEXTURE5_MATRIX");
    set(p, {F(0)});
    EXPECT_EQ(p->state_index, 3); // kept once set
    vxl_gl_shader_param *unit0 = make("mat4", "TEXTURE0_MATRIX");
    set(unit0, {F(0)});
    EXPECT_EQ(unit0->state_index, 0);
}

TEST_F(ShaderParam, AValueFillsRepeatsOrGrowsIntoAnArray)
{
    struct row {
        const char *type, *kind;
        std::vector<qor_atom> given;
        long count;
        std::vector<float> want;
    };
    // A lone number repeats over the components, a longer but incomplete list is padded with
    // zeros, and a remainder after a full element is dropped: five numbers for a vec4 give one
    // element, eight give two. The kinds "environment" and "local" hold four components even for a
    // float or vec2.
    const row rows[] = {
        {"vec4", nullptr, {F(0.5)}, 1, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"vec4", nullptr, {F(0.1), F(0.2)}, 1, {0.1f, 0.2f, 0, 0}},
        {"vec4", nullptr, {F(1), F(2), F(3), F(4), F(5)}, 1, {1, 2, 3, 4}},
        {"vec4", nullptr, {F(1), F(2), F(3), F(4), F(5), F(6), F(7), F(8)}, 2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"vec2", nullptr, {}, 1, {0, 0}},
        {"float", "environment", {F(0.25)}, 1, {0.25f, 0.25f, 0.25f, 0.25f}},
        {"vec2", "local", {F(1), F(2)}, 1, {1, 2, 0, 0}},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(r.given.size()));
        vxl_gl_shader_param *p = make(r.type, nullptr, r.kind);
        ASSERT_EQ(set(p, r.given), VXL_ERR_NONE);
        EXPECT_EQ(p->count, r.count);
        EXPECT_EQ(floats(p), r.want);
        // The stored atoms are filled and cut just like the upload array, so both are compared
        // with the same list.
        EXPECT_EQ(values(p), r.want);
        EXPECT_EQ(p->changed, 1);
        EXPECT_EQ(p->integers, nullptr);
    }
}

TEST_F(ShaderParam, LimitsHoldTheUploadArrayButNotTheValue)
{
    vxl_gl_shader_param *p = make("vec3");
    // The temporary vector lives until the end of the full expression, long enough for the call
    // that reads its data.
    vxl_gl_shader_param_setmin(p, nullptr, 3, std::vector<qor_atom>{F(0), F(0), F(0)}.data());
    vxl_gl_shader_param_setmax(p, nullptr, 3, std::vector<qor_atom>{F(1), F(1), F(1)}.data());
    set(p, {F(2), F(-1), F(0.5)});
    EXPECT_EQ(floats(p), (std::vector<float>{1, 0, 0.5f}));
    EXPECT_EQ(values(p), (std::vector<float>{2, -1, 0.5f}));

    // A shorter minimum clamps only the first components; removing it frees them.
    vxl_gl_shader_param *q = make("vec4");
    vxl_gl_shader_param_setmin(q, nullptr, 2, std::vector<qor_atom>{F(0), F(0)}.data());
    set(q, {F(-1), F(-2), F(-3), F(-4)});
    EXPECT_EQ(floats(q), (std::vector<float>{0, 0, -3, -4}));
    // A count of zero removes the minimum, but the numbers already clamped are not brought back
    // here; the value is set again before it is checked.
    vxl_gl_shader_param_setmin(q, nullptr, 0, nullptr);
    EXPECT_EQ(q->has_min, 0);
    set(q, {F(-1), F(-2), F(-3), F(-4)});
    EXPECT_EQ(floats(q), (std::vector<float>{-1, -2, -3, -4}));

    // A limit set later clamps what is there; integers compare as floats.
    vxl_gl_shader_param *i = make("ivec2");
    set(i, {L(5), L(-5)});
    // No value is set afterwards, so the call itself must rebuild the array. 5 exceeds 2.7, is
    // clamped to it and then truncated to 2; -5 is under the maximum and stays.
    vxl_gl_shader_param_setmax(i, nullptr, 2, std::vector<qor_atom>{F(2.7), F(2.7)}.data());
    EXPECT_EQ(ints(i), (std::vector<int32_t>{2, -5}));
}

TEST_F(ShaderParam, IntegerAndBooleanUploadsSaturateAndTakeNaNAsZero)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct row {
        const char *type;
        qor_atom given;
        int32_t want;
    };
    // Booleans are clamped to 0 and 1 after truncation, so 0.5 is 0 and not true. Integers
    // truncate towards zero, -2.9 to -2, and saturate: 2 to the 40th must give INT32_MAX, where
    // keeping the low 32 bits would give 0.
    const row rows[] = {
        {"bool", L(-3), 0},           {"bool", L(7), 1},          {"bool", F(0.5), 0},
        {"int", F(1e20), INT32_MAX},  {"int", F(-1e20), INT32_MIN}, {"int", F(nan), 0},
        {"int", L(int64_t(1) << 40), INT32_MAX}, {"int", F(-2.9), -2}, {"fixed1x1", F(3.5), 3},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(std::string(r.type) + " " + std::to_string(atom_getfloat(&r.given)));
        vxl_gl_shader_param *p = make(r.type);
        set(p, {r.given});
        EXPECT_EQ(ints(p), std::vector<int32_t>{r.want});
        EXPECT_EQ(p->floats, nullptr);
    }
}

TEST_F(ShaderParam, ADefaultSetsTheValueAndItsCountTheArrayLength)
{
    vxl_gl_shader_param *p = make("vec2");
    vxl_gl_shader_param_setdefault(p, nullptr, 2, std::vector<qor_atom>{F(1), F(2)}.data());
    EXPECT_EQ(p->count, 1);
    // Six numbers at two components per element make three elements; the current value takes the
    // default's length too.
    vxl_gl_shader_param_setdefault(p, nullptr, 6, std::vector<qor_atom>{F(1), F(2), F(3), F(4), F(5), F(6)}.data());
    EXPECT_EQ(p->default_count, 6);
    EXPECT_EQ(p->count, 3);
    EXPECT_EQ(p->value_count, 6);
    set(p, {F(9)});
    // The single number set just before shrank the array to one element, so restoring has to bring
    // back the length as well as the numbers.
    vxl_gl_shader_param_restoredefault(p);
    EXPECT_EQ(floats(p), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // Reset forgets everything, limits included.
    vxl_gl_shader_param_setmin(p, nullptr, 1, std::vector<qor_atom>{F(0)}.data());
    vxl_gl_shader_param_reset(p);
    EXPECT_EQ(p->name, sy("<none>"));
    EXPECT_EQ(p->type, sy("float"));
    EXPECT_EQ(p->kind, sy("<unknown>"));
    EXPECT_EQ(p->location, -1);
    EXPECT_EQ(p->has_min, 0);
    EXPECT_EQ(p->min, nullptr);
    EXPECT_EQ(p->value, nullptr);
    EXPECT_EQ(p->defaults, nullptr);
}

TEST_F(ShaderParam, AProgramSettingKeepsItsAtomsAsGiven)
{
    vxl_gl_shader_param *p = make("vec4");
    std::vector<qor_atom> given = {S("triangles"), L(3), F(0.5)};
    // This setter neither pads to the four components of the type nor converts: three atoms of
    // mixed types stay three, and no float array is built.
    ASSERT_EQ(vxl_gl_shader_programparam_setvalueof(p, nullptr, 3, given.data()), VXL_ERR_NONE);
    EXPECT_EQ(words({p->value[0]}), std::vector<std::string>{"triangles"});
    EXPECT_EQ(atom_getlong(p->value + 1), 3);
    EXPECT_EQ(p->floats, nullptr);
    EXPECT_EQ(p->value_count, 3);
}

} // namespace
