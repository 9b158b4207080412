// The shader generators. Expressions are written from the postfix code,
// fully parenthesised, one per output component; numbers are printed with
// nine significant digits so that the same program gives the same bytes.
#include "generate.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace zeg {

namespace {

// Turns a postfix program into shader source by running its code over a stack of strings instead
// of numbers. expression() folds one output's code into the text of one colour component,
// main_body() wraps four of those per output in a main(), and the three entry functions put a
// header and declarations in front. The dialect decides how an input is sampled, where the output
// size comes from and which fragment outputs are written. The texts refer to each other only by
// name, so a sampler, uniform or coordinate must be spelled alike where it is declared and where
// an expression uses it.
enum class dialect { vxs, isf, webgl };

constexpr const char components[] = "rgba";
// Indexed by a coordinate op's index, the same number the kernel evaluator casts to coord, so the
// order must follow that enum. main_body() declares a local of each name.
constexpr const char *coordinate_names[] = {"normx", "normy", "cellx", "celly", "dimx", "dimy"};

// A GLSL float constant: always with a point, never a bare integer.
std::string number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s = text;
    // 2 prints as "2" and becomes "2.0"; 1e+20 has an exponent but no point, so the point goes
    // before the e, giving "1.0e+20". 0.5 and 1.5e-07 already have one and stay as they are.
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    else if (s.find('.') == std::string::npos)
        s.insert(s.find('e'), ".0");
    return s;
}

// As written in description lists and JSON: nine significant digits.
std::string plain_number(double v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

size_t width(const param &q) { return std::min<size_t>(q.values.size(), 4); }

const char *glsl_type(size_t w)
{
    // Entries 0 and 1 are both float, so the width can index the table directly, even for a
    // parameter without values.
    static const char *const types[] = {"float", "float", "vec2", "vec3", "vec4"};
    return types[w];
}

std::string param_component(const param &q, int c)
{
    const size_t w = width(q);
    if (w <= 1)
        return q.name;
    // Components past the last value repeat it: for a vec2, component 3 gives min(3, 1) = 1, so
    // ".y". A single value has no swizzle at all, since a float cannot take one in GLSL 1.20.
    return q.name + "." + "xyzw"[std::min<size_t>(size_t(c), w - 1)];
}

std::string lookup(const program &p, dialect d, uint32_t input, int c)
{
    const std::string i = std::to_string(input);
    std::string s;
    switch (d) {
    case dialect::vxs:
        // Fixed-function coordinate sets stop at 8: later inputs share the last.
        s = "textureVxl" + i + "(tin" + i + ", gl_TexCoord[" + std::to_string(std::min<uint32_t>(input, 7)) +
            "].st)";
        break;
    case dialect::isf:
        // ISF samples by the input's own name, which must be the NAME that isf_text() puts in the
        // header; the other dialects number their samplers.
        s = "IMG_THIS_PIXEL(" + p.inputs[input] + ")";
        break;
    case dialect::webgl:
        // gl_FragCoord lies at pixel centres, so dividing by the size gives the 0 to 1 coordinate
        // sampler2D wants: the first of 100 pixels reads at 0.5 / 100 = 0.005.
        s = "texture2D(tin" + i + ", gl_FragCoord.xy / dim1)";
        break;
    }
    return s + "." + components[c];
}

// The text of each op over the texts of its operands %0, %1 and %2.
const char *pattern(opcode code)
{
    switch (code) {
    case opcode::neg: return "(-%0)";
    // Truth values are floats of 1.0 or 0.0, because each text on the stack must be usable as a
    // float operand. Tests therefore compare with 0.0 and wrap the bool in float().
    case opcode::lnot: return "float(%0 == 0.0)";
    case opcode::mul: return "(%0 * %1)";
    case opcode::div: return "(%0 / %1)";
    case opcode::mod: return "mod(%0, %1)";
    case opcode::add: return "(%0 + %1)";
    case opcode::sub: return "(%0 - %1)";
    case opcode::lt: return "float(%0 < %1)";
    case opcode::le: return "float(%0 <= %1)";
    case opcode::gt: return "float(%0 > %1)";
    case opcode::ge: return "float(%0 >= %1)";
    case opcode::eq: return "float(%0 == %1)";
    case opcode::ne: return "float(%0 != %1)";
    case opcode::land: return "float(%0 != 0.0 && %1 != 0.0)";
    case opcode::lor: return "float(%0 != 0.0 || %1 != 0.0)";
    case opcode::select: return "(%0 != 0.0 ? %1 : %2)";
    case opcode::abs: return "abs(%0)";
    case opcode::floor: return "floor(%0)";
    case opcode::fract: return "fract(%0)";
    case opcode::sqrt: return "sqrt(%0)";
    case opcode::exp: return "exp(%0)";
    case opcode::log: return "log(%0)";
    case opcode::sin: return "sin(%0)";
    case opcode::cos: return "cos(%0)";
    case opcode::min: return "min(%0, %1)";
    case opcode::max: return "max(%0, %1)";
    case opcode::step: return "step(%0, %1)";
    case opcode::pow: return "pow(%0, %1)";
    case opcode::atan2: return "atan(%0, %1)";
    case opcode::clamp: return "clamp(%0, %1, %2)";
    case opcode::mix: return "mix(%0, %1, %2)";
    case opcode::smoothstep: return "smoothstep(%0, %1, %2)";
    // Constants, inputs, parameters and coordinates have no pattern; expression() writes them
    // itself before it gets here.
    default: return "";
    }
}

std::string fill(const char *pat, const std::string *operand)
{
    std::string s;
    for (const char *at = pat; *at; ++at) {
        // Only the pattern is scanned, not the operand texts already appended, so a % in an
        // operand would not be expanded again. At the end of the pattern at[1] is the terminating
        // zero, which fails the digit test.
        if (at[0] == '%' && at[1] >= '0' && at[1] <= '2') {
            s += operand[at[1] - '0'];
            ++at;
        } else {
            s += *at;
        }
    }
    return s;
}

std::string expression(const program &p, const output &o, dialect d, int c)
{
    std::vector<std::string> stack;
    for (const op &x : o.code) {
        switch (x.code) {
        case opcode::constant: stack.push_back(number(p.constants[x.index])); break;
        case opcode::input: stack.push_back(lookup(p, d, x.index, c)); break;
        case opcode::param: stack.push_back(param_component(p.params[x.index], c)); break;
        case opcode::coordinate: stack.push_back(coordinate_names[x.index]); break;
        default: {
            const size_t n = size_t(operands(x.code));
            // The operands are the top n texts, deepest first, so %0 is the one pushed earliest.
            // The text must be built before the stack shrinks, as fill() reads the strings in
            // place. The code x, 2, mul, 1, add leaves "((x * 2.0) + 1.0)". No pattern names an
            // operand twice; one that did would double the nested text at every level.
            const std::string text = fill(pattern(x.code), &stack[stack.size() - n]);
            stack.resize(stack.size() - n);
            stack.push_back(text);
        }
        }
    }
    return stack.empty() ? "0.0" : stack.back();
}

// The coordinates every expression may name, in the matrix operator's
// terms, then one line per output.
std::string main_body(const program &p, dialect d)
{
    const bool isf = d == dialect::isf;
    std::string s = "void main()\n{\n";
    s += isf ? "\tfloat dimx = RENDERSIZE.x;\n" : "\tfloat dimx = dim1.x;\n";
    s += isf ? "\tfloat dimy = RENDERSIZE.y;\n" : "\tfloat dimy = dim1.y;\n";
    // Row 0 of a matrix is the top of the image.
    s += "\tfloat cellx = floor(gl_FragCoord.x);\n";
    // gl_FragCoord.y counts from the bottom, so it is turned over: at a height of 100 the bottom
    // fragment has y 0.5, floor 0, and becomes row 99.
    s += "\tfloat celly = dimy - 1.0 - floor(gl_FragCoord.y);\n";
    // Dividing by the size less one makes the last cell exactly 1.0. A size of 1 would divide by
    // zero, so it gives 0.0 instead.
    s += "\tfloat normx = dimx > 1.0 ? cellx / (dimx - 1.0) : 0.0;\n";
    s += "\tfloat normy = dimy > 1.0 ? celly / (dimy - 1.0) : 0.0;\n";
    // Only vxs writes several targets through gl_FragData; the other dialects stop after the first
    // output. The loop also checks the real count, so a program without outputs gives an empty
    // body rather than a read past the end.
    const size_t outputs = d == dialect::vxs ? p.outputs.size() : 1;
    for (size_t k = 0; k < outputs && k < p.outputs.size(); ++k) {
        s += d == dialect::vxs ? "\tgl_FragData[" + std::to_string(k) + "] = vec4(" : std::string("\tgl_FragColor = vec4(");
        for (int c = 0; c < 4; ++c)
            s.append(c ? ",\n\t\t" : "\n\t\t").append(expression(p, p.outputs[k], d, c));
        s += ");\n";
    }
    return s + "}\n";
}

// Control characters never reach a text: they would end comments and lines.
std::string printable(const std::string &s)
{
    std::string out = s;
    // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
    // control characters, which would spoil UTF-8 names.
    for (char &c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return out;
}

std::string xml_escaped(const std::string &s)
{
    std::string out;
    for (char c : printable(s)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string json_escaped(const std::string &s)
{
    std::string out;
    for (char c : printable(s)) {
        // Quote and backslash are enough here, because printable() has already replaced the
        // control characters that JSON would need escaped.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// The first n values, separated by spaces.
std::string value_list(const std::vector<double> &v, size_t n)
{
    std::string s;
    for (size_t i = 0; i < std::min(n, v.size()); ++i)
        s.append(i ? " " : "").append(plain_number(v[i]));
    return s;
}

// Used by the vxs and WebGL texts only. The ISF text declares its parameters in the JSON header
// instead.
std::string user_uniforms(const program &p)
{
    std::string s;
    for (const param &q : p.params)
        s += std::string("uniform ") + glsl_type(width(q)) + " " + q.name + ";\n";
    return s;
}

} // namespace

std::string vxs_text(const program &p, const std::string &name)
{
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    s += "<vexilshader name=\"" + xml_escaped(name) + "\">\n";
    s += "\t<description>Generated from the patcher " + xml_escaped(name) + "</description>\n";
    // Collects every parameter name as it is declared, so that the bind lines below cover the
    // samplers, dim1 and the patcher's parameters alike.
    std::vector<std::string> names;
    for (size_t i = 0; i < p.inputs.size(); ++i) {
        names.push_back("tin" + std::to_string(i));
        s += "\t<param name=\"" + names.back() + "\" type=\"int\" default=\"" + std::to_string(i) + "\" />\n";
    }
    names.push_back("dim1");
    s += "\t<param name=\"dim1\" type=\"vec2\" default=\"1 1\" />\n";
    for (const param &q : p.params) {
        names.push_back(q.name);
        s += "\t<param name=\"" + q.name + "\" type=\"" + glsl_type(width(q)) + "\" default=\"" +
             value_list(q.values, 4) + "\"";
        if (!q.minimum.empty())
            s += " min=\"" + value_list(q.minimum, 4) + "\"";
        if (!q.maximum.empty())
            s += " max=\"" + value_list(q.maximum, 4) + "\"";
        s += " />\n";
    }
    s += "\t<language name=\"glsl\" version=\"1.2\">\n";
    for (const std::string &n : names)
        s += "\t\t<bind param=\"" + n + "\" program=\"fp\" />\n";
    // Both programs sit in CDATA sections, so the < and && of the expressions need no XML
    // escaping.
    s += "\t\t<program name=\"vp\" type=\"vertex\">\n<![CDATA[\n#version 120\nvoid main()\n{\n"
         "\tgl_Position = ftransform();\n";
    // The vertex program fills one coordinate set per input up to 8, the same limit that lookup()
    // applies when it picks a gl_TexCoord index.
    for (size_t i = 0; i < std::min<size_t>(p.inputs.size(), 8); ++i) {
        const std::string n = std::to_string(i);
        s += "\tgl_TexCoord[" + n + "] = gl_TextureMatrix[" + n + "] * gl_MultiTexCoord" + n + ";\n";
    }
    s += "}\n]]>\n\t\t</program>\n";
    s += "\t\t<program name=\"fp\" type=\"fragment\">\n<![CDATA[\n#version 120\n";
    for (size_t i = 0; i < p.inputs.size(); ++i)
        s += "uniform samplerVxl" + std::to_string(i) + " tin" + std::to_string(i) + ";\n";
    s += "uniform vec2 dim1;\n" + user_uniforms(p) + "\n" + main_body(p, dialect::vxs);
    s += "]]>\n\t\t</program>\n\t</language>\n</vexilshader>\n";
    return s;
}

std::string isf_text(const program &p, const std::string &name)
{
    std::string s = "/*{\n\t\"DESCRIPTION\": \"Generated from the patcher " + json_escaped(name) + "\",\n";
    s += "\t\"ISFVSN\": \"2\",\n\t\"INPUTS\": [";
    // The separator starts as a bare newline and gains its comma after the first entry. Both loops
    // share it, so parameters continue the list after the images, or start it when there are no
    // images.
    const char *sep = "\n";
    for (const std::string &in : p.inputs) {
        s += std::string(sep) + "\t\t{ \"NAME\": \"" + in + "\", \"TYPE\": \"image\" }";
        sep = ",\n";
    }
    // ISF has no three-value type: three values make a colour of four.
    auto json_values = [](const std::vector<double> &v, size_t n) {
        if (n == 1)
            return plain_number(v[0]);
        std::string list = "[";
        // A list shorter than n repeats its last value: 0.1, 0.2, 0.3 with n = 4 gives [0.1, 0.2,
        // 0.3, 0.3].
        for (size_t i = 0; i < n; ++i)
            list.append(i ? ", " : "").append(plain_number(v[std::min(i, v.size() - 1)]));
        return list + "]";
    };
    for (const param &q : p.params) {
        // Only the declared type widens to four. The expressions still take the width as 3 and
        // read .z for the fourth component, so the added alpha value is not used.
        const size_t w = width(q) == 3 ? 4 : width(q);
        const char *type = w == 1 ? "float" : w == 2 ? "point2D" : "color";
        s += std::string(sep) + "\t\t{ \"NAME\": \"" + q.name + "\", \"TYPE\": \"" + type +
             "\", \"DEFAULT\": " + json_values(q.values, w);
        if (!q.minimum.empty())
            s += ", \"MIN\": " + json_values(q.minimum, w);
        if (!q.maximum.empty())
            s += ", \"MAX\": " + json_values(q.maximum, w);
        s += " }";
        sep = ",\n";
    }
    s += "\n\t]\n}*/\n\n" + main_body(p, dialect::isf);
    return s;
}

std::string webgl_text(const program &p)
{
    // GLSL ES 1.00 gives fragment floats no default precision, so one must be set, and highp is
    // optional in fragment shaders there.
    std::string s = "#ifdef GL_FRAGMENT_PRECISION_HIGH\nprecision highp float;\n#else\nprecision mediump float;\n"
                     "#endif\n";
    for (size_t i = 0; i < p.inputs.size(); ++i)
        s += "uniform sampler2D tin" + std::to_string(i) + ";\n";
    s += "uniform vec2 dim1;\n" + user_uniforms(p) + "\n" + main_body(p, dialect::webgl);
    return s;
}

} // namespace zeg
