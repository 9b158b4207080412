// A patcher program: what a NAME.zegpat file says, read into named inputs,
// parameters and outputs whose expressions are compiled to postfix code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zeg {

inline constexpr size_t max_inputs = 16, max_outputs = 16, max_params = 64, max_values = 32;
inline constexpr size_t max_file_bytes = 1 << 20, max_nesting = 256;

// Coordinates of the output cell a value is computed for.
enum class coord : uint8_t { normx, normy, cellx, celly, dimx, dimy };

enum class opcode : uint8_t {
    constant, input, param, coordinate,
    neg, lnot,
    mul, div, mod, add, sub, lt, le, gt, ge, eq, ne, land, lor,
    select, // condition, then, else
    abs, floor, fract, sqrt, exp, log, sin, cos,
    min, max, step, pow, atan2,
    clamp, mix, smoothstep,
};

// Values an op pops; each pushes one.
int operands(opcode c);

struct op {
    opcode code;
    uint32_t index = 0; // input, parameter, coordinate or constant number
};

struct param {
    std::string name;
    std::vector<double> values, minimum, maximum; // bounds empty when not given
};

struct output {
    std::string name, text; // the expression as written
    std::vector<op> code;
    size_t depth = 0; // stack slots the code needs
};

struct program {
    std::vector<std::string> inputs;
    std::vector<param> params;
    std::vector<output> outputs;
    std::vector<double> constants;
    // Inputs the code reads: one more than the highest index read, 0 for none.
    size_t inputs_read() const;
};

// Reads a patcher text; on failure `error` is "FILE:LINE: reason" and `out`
// is left as it was.
bool read_program(const std::string &text, const std::string &file, program &out, std::string &error);

// Compiles one expression against the program's names, for an output
// replaced by an edit; false with the reason in `error`.
bool compile_expression(const program &p, const std::string &text, output &out, std::vector<double> &constants,
                        std::string &error);

} // namespace zeg
