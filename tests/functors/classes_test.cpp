// What the functor layer's class set-ups give each class: its messages in
// the order they were added, with their type codes, and its attributes in
// order, with type, size, count field, own getter and flags.
#include "functor_support.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// "name" for a private message, "name/type" for any other.
std::string messages_of(qor_class *c)
{
    long n = 0;
    qor_messentry **list = class_messlist(c, &n);
    std::string out;
    // The three skipped entries are assumed to stand first in the list. A class with no further
    // messages gives an empty string.
    for (long i = 3; i < n; ++i) { // after "class_vexil", "importattrs" and "exportattrs"
        out += i > 3 ? " " : "";
        out += list[i]->m_sym->s_name;
        // The first type code alone is written out, so a message that takes several argument types
        // still shows one number, as in "setattr/8".
        if (list[i]->m_type[0] != QOR_A_CANT) {
            out += "/";
            out += std::to_string(int(list[i]->m_type[0]));
        }
    }
    return out;
}

// The getter an attribute of the class gets when it is made without one.
vxl_attr_getter default_getter(qor_symbol *attr_class)
{
    // The offset array is made with two more arguments than the other attribute classes, the P(1)
    // among them. The argument lists must match the class, which is why the two calls are kept
    // apart.
    void *a = attr_class == _vxl_sym_vxl_attr_offset_array
                  ? vxl_object_new(attr_class, "probe", _vxl_sym_long, test::P(1), nullptr, nullptr, nullptr,
                                   nullptr, nullptr)
                  : vxl_object_new(attr_class, "probe", _vxl_sym_long, nullptr, nullptr, nullptr, nullptr);
    // The getter is read before the probe is freed, since the field goes away with the object.
    // Both calls pass null where a getter could be given, so this is the one the class fills in
    // itself.
    const vxl_attr_getter get = static_cast<vxl_attr *>(a)->get;
    vxl_object_free(a);
    return get;
}

// "name:type" with "[size]" and "+count" for an array, "+get" for its own
// getter and "@flags" in hexadecimal when there are any.
std::string attrs_of(qor_class *c)
{
    long n = 0;
    qor_symbol **names = nullptr;
    std::string out;
    // The key array is allocated by the call and belongs to this function, which releases it with
    // sysmem_freeptr after the loop. The expected strings rely on the keys coming back in the
    // order the attributes were added.
    if (hashtab_getkeys(static_cast<qor_hashtab *>(class_attr_table(c)), &n, &names) != QOR_ERR_NONE)
        return out;
    for (long i = 0; i < n; ++i) {
        auto *a = static_cast<vxl_attr *>(vxl_class_attr_get(c, names[i]));
        out += i ? " " : "";
        out += a->name->s_name;
        out += ":";
        out += a->type->s_name;
        // The class name decides how the object may be read: size and offsetcount belong to the
        // offset array, so the cast below is valid only after this comparison.
        qor_symbol *kind = object_classname(a);
        if (kind == _vxl_sym_vxl_attr_offset_array) {
            auto *array = reinterpret_cast<vxl_attr_offset_array *>(a);
            out += "[";
            out += std::to_string(array->size);
            out += "]";
            // A count field means that the number of values in use can vary.
            // "distortion:float64[32]+count" has one, while "radius:float64[32]" has a size and no
            // such field.
            if (array->offsetcount)
                out += "+count";
        }
        // The default differs by attribute class, so the comparison needs a probe of the same
        // kind. Comparing with one common getter would mark attributes that have none of their
        // own.
        if (a->get != default_getter(kind))
            out += "+get";
        // Attributes without flags get no suffix, which keeps most rows short; the others end in
        // text such as "@8040000".
        if (a->flags) {
            // Room for the "@", the 16 hexadecimal digits of a 64-bit long and the closing zero,
            // 18 characters in all.
            char hex[24];
            std::snprintf(hex, sizeof hex, "@%lx", a->flags);
            out += hex;
        }
    }
    sysmem_freeptr(names);
    return out;
}

// What vxl_functor_setup_class adds after a registered class's own messages.
const std::string functor_tail = " evalfixed_1d evalfixed_2d evalfixed_3d evalfloat32_1d evalfloat32_2d"
                                 " evalfloat32_3d evalfloat64_1d evalfloat64_2d evalfloat64_3d eval/14"
                                 " evaluate/14 setattr/8";
// The three evaluation messages are private, so they carry no type code. This is a std::string so
// that a row can append to it with +, as in eval + " subfunctor".
const std::string eval = "evalfixed evalfloat32 evalfloat64";

TEST(FunctorClasses, SetUpAddsMessagesAndAttributesInOrder)
{
    // The strings are compared whole, so the order inside them matters as much as the names. The
    // two convolution noises list "subfunctor" before the evaluation messages, while the other
    // noises that have it list it after them. A changed order of calls in a class set-up therefore
    // fails here even when the same messages exist.
    struct row {
        const char *classname;
        std::string messages; // the functor tail follows unless the class is no functor
        const char *attrs;
        // Rows that leave this out count as functors. It is false for the two classes that do not
        // evaluate coordinates themselves and for vxl_functor_transfer_linear, which has the
        // evaluation messages but does not get the functor tail.
        bool functor = true;
    } rows[] = {
        {"vxl_functor_curve_linear", eval, "knots:float64+get"},
        {"vxl_functor_curve_cubicspline", eval + " resize setbasis", "basis:symbol knots:float64+get"},
        {"vxl_functor_filter_bessel", eval, "width:float64"},
        {"vxl_functor_filter_box", eval, "width:float64"},
        {"vxl_functor_filter_catmullrom", eval, "width:float64"},
        {"vxl_functor_filter_disk", eval, "width:float64"},
        {"vxl_functor_filter_gaussian", eval, "width:float64 alpha:float64"},
        {"vxl_functor_filter_lanczossinc", eval, "width:float64 alpha:float64"},
        {"vxl_functor_filter_mitchell", eval, "width:float64 b:float64 c:float64"},
        {"vxl_functor_filter_sinc", eval, "width:float64 alpha:float64"},
        {"vxl_functor_filter_triangle", eval, "width:float64"},
        {"vxl_functor_noise_cell", eval, "abs:long sign:long seed:long"},
        {"vxl_functor_noise_checker", eval, "abs:long sign:long seed:long smooth:float64"},
        {"vxl_functor_noise_distorted", eval + " subfunctor",
         "outer:symbol inner:symbol distortion:float64[32]+count result:float64"},
        {"vxl_functor_noise_gradient", eval + " subfunctor",
         "abs:long sign:long seed:long tablesize:long filter:symbol"},
        {"vxl_functor_noise_simplex", eval, "abs:long sign:long seed:long tablesize:long"},
        {"vxl_functor_noise_sparse_convolution", "subfunctor " + eval,
         "abs:long sign:long seed:long density:long tablesize:long filter:symbol samplerate:long kernel:long"
         " fastsqrt:long width:float64"},
        {"vxl_functor_noise_value_convolution", "subfunctor " + eval,
         "abs:long sign:long seed:long tablesize:long filter:symbol samplerate:long kernel:long fastsqrt:long"
         " width:float64"},
        {"vxl_functor_noise_value_cubicspline", eval, "abs:long sign:long seed:long tablesize:long basis:symbol"},
        {"vxl_functor_noise_voronoi", eval + " subfunctor",
         "abs:long sign:long seed:long weight:float64+get exp:float64+get tablesize:long distance:symbol"
         " combiner:symbol metric:symbol shape:symbol features:long density:float64 postsqrt:long"},
        {"vxl_functor_fractal_mono", eval + " subfunctor",
         "type:symbol basis:symbol seed:long rotate:long scale:float64[32]+count offset:float64[32]+count"
         " roughness:float64 lacunarity:float64 detail:float64 level:float64 result:float64"},
        {"vxl_functor_fractal_multi_ridged", eval + " subfunctor",
         "type:symbol basis:symbol seed:long rotate:long scale:float64[32]+count offset:float64[32]+count"
         " roughness:float64 lacunarity:float64 detail:float64 level:float64 gain:float64 result:float64"},
        {"vxl_functor_distance_chebychev", eval, ""},
        {"vxl_functor_distance_manhattan_radial", eval, "radius:float64[32]"},
        {"vxl_functor_distance_minkovsky", eval, "exponent:float64"},
        {"vxl_functor_distance_superquadratic", eval, "coefficients:float64[32]"},
        {"vxl_functor_transfer_bias", eval, "beta:float64"},
        {"vxl_functor_transfer_linear", eval, "low:float64 high:float64", false}, // its short name is taken
        {"vxl_functor_transfer_sine", eval, ""},
        {"vxl_functor_transfer_smoothpulse", eval, "startlow:float64 starthigh:float64 endlow:float64 endhigh:float64"},
        {"vxl_functor_evaluate", "matrix_calc setattr/67 subfunctor",
         "basis:symbol@8040000 classname:symbol@8040000 precision:symbol@8040000 align:float64@8040000"
         " seed:long@8040000 autocenter:long@8040000 origin:float64[32]@8040000 offset:float64[32]@8040000"
         " scale:float64[32]@8040000 rotation:float64[32]@8040000 weight:float64[32]@8040000",
         false},
        {"vxl_functor_sampler_regular", "matrix_calc", "offset:float64[32]@8040000 scale:float64[32]@8040000",
         false},
    };
    // The rows hold nothing but text, so they can be built before this call; the class lookups in
    // the loop come after it.
    initialize();
    for (const row &r : rows) {
        // Adds the class name to a failure message, since the compared strings do not contain it.
        SCOPED_TRACE(r.classname);
        qor_class *c = vxl_class_findbyname(gensym(r.classname));
        // The helpers read through the class pointer, so a missing class ends the test here and
        // the later rows are not checked.
        ASSERT_NE(c, nullptr);
        // The tail begins with a space, so it joins straight onto the row's own messages. For
        // vxl_functor_transfer_linear the expected text is just "evalfixed evalfloat32
        // evalfloat64".
        EXPECT_EQ(messages_of(c), r.functor ? r.messages + functor_tail : r.messages);
        // A class without attributes expects the empty string, as vxl_functor_distance_chebychev
        // does.
        EXPECT_EQ(attrs_of(c), r.attrs);
    }
}

} // namespace
