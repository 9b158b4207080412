// Euler angles of the six axis orders, all from one table.
#include "vexil/vecmath.h"

#include <cmath>

namespace {

// sign * m[index], one argument of an arc sine or arc tangent.
struct term {
    int index;
    float sign;
};

struct euler_order {
    int axis[3];              // first, middle and last axis: 0 x, 1 y, 2 z
    term middle;              // the middle angle is asin(middle)
    term first_y, first_x;    // the first angle is atan2(first_y, first_x)
    term last_y, last_x;      // the last angle is atan2(last_y, last_x)
    term locked_y, locked_x;  // the first angle at gimbal lock
};

enum { XYZ, XZY, YXZ, YZX, ZXY, ZYX };

constexpr euler_order orders[] = {
    /* xyz */ {{0, 1, 2}, {6, 1}, {7, -1}, {8, 1}, {3, -1}, {0, 1}, {1, 1}, {4, 1}},
    /* xzy */ {{0, 2, 1}, {3, -1}, {5, 1}, {4, 1}, {6, 1}, {0, 1}, {2, -1}, {8, 1}},
    /* yxz */ {{1, 0, 2}, {7, -1}, {6, 1}, {8, 1}, {1, 1}, {4, 1}, {3, -1}, {0, 1}},
    /* yzx */ {{1, 2, 0}, {1, 1}, {2, -1}, {0, 1}, {7, -1}, {4, 1}, {5, 1}, {8, 1}},
    /* zxy */ {{2, 0, 1}, {5, 1}, {3, -1}, {4, 1}, {2, -1}, {8, 1}, {6, 1}, {0, 1}},
    /* zyx */ {{2, 1, 0}, {2, -1}, {1, 1}, {0, 1}, {5, 1}, {8, 1}, {3, -1}, {6, 1}},
};

// Turns by -a about the axis, in storage order.
vxl_mat3 single_axis(int axis, double a)
{
    const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    vxl_mat3 m = {{1, 0, 0, 0, 1, 0, 0, 0, 1}};
    m.vals[3 * i + i] = c;
    m.vals[3 * j + j] = c;
    m.vals[3 * i + j] = -s;
    m.vals[3 * j + i] = s;
    return m;
}

void from_euler(const euler_order &o, vxl_mat3 *out, double a1, double a2, double a3)
{
    const vxl_mat3 a = single_axis(o.axis[0], a1), b = single_axis(o.axis[1], a2), c = single_axis(o.axis[2], a3);
    vxl_mat3 bc;
    vxl_mat3_mult(&bc, &b, &c);
    vxl_mat3_mult(out, &a, &bc);
}

double value(const float *m, term t)
{
    return t.sign * m[t.index];
}

double atan2_of(const float *m, term y, term x)
{
    return std::atan2(value(m, y), value(m, x));
}

int to_euler(const euler_order &o, const vxl_mat3 *mat, float *angles)
{
    constexpr double half_pi = 1.5707963267948966;
    constexpr float half_pi_f = 1.5707964f;
    const float *m = mat->vals;
    const double b = std::asin(value(m, o.middle));
    if (b > -half_pi && b < half_pi) {
        angles[o.axis[0]] = static_cast<float>(atan2_of(m, o.first_y, o.first_x));
        angles[o.axis[1]] = static_cast<float>(b);
        angles[o.axis[2]] = static_cast<float>(atan2_of(m, o.last_y, o.last_x));
        return 1;
    }
    // Gimbal lock; an element outside [-1, 1] (asin NaN) takes the upper pole.
    const float first = static_cast<float>(atan2_of(m, o.locked_y, o.locked_x));
    const bool lower = b <= -half_pi;
    angles[o.axis[0]] = lower ? -first : first;
    angles[o.axis[1]] = lower ? -half_pi_f : half_pi_f;
    angles[o.axis[2]] = 0;
    return 0;
}

} // namespace

#define VXL_EULER(name, ORDER)                                                                     \
    VXL_API void vxl_mat3_from_euler##name(vxl_mat3 *out, double a1, double a2, double a3)         \
    {                                                                                              \
        from_euler(orders[ORDER], out, a1, a2, a3);                                                \
    }                                                                                              \
    VXL_API int vxl_mat3_to_euler##name(const vxl_mat3 *m, float *angles) { return to_euler(orders[ORDER], m, angles); }

extern "C" {

VXL_EULER(xyz, XYZ)
VXL_EULER(xzy, XZY)
VXL_EULER(yxz, YXZ)
VXL_EULER(yzx, YZX)
VXL_EULER(zxy, ZXY)
VXL_EULER(zyx, ZYX)

} // extern "C"
