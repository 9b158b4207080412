package vexiltest;

import static vexiltest.Checks.expect;
import static vexiltest.Checks.f;
import static vexiltest.Checks.i;
import static vexiltest.Checks.s;
import static vexiltest.Checks.same;

import java.lang.reflect.Method;
import java.util.Arrays;
import qor.Atom;
import vexil.VexilMatrix;
import vexil.VexilObject;

/** The natives of VexilMatrix: cells, vectors and whole copies, checked in the matrix. */
public final class MatrixChecks {
    private MatrixChecks() {
    }

    /**
     * A VexilMatrix whose natives reach the recording library object "vxl_jtest_cells": its own
     * matrix is freed and the object made for it in its place, through the private native.
     */
    static final class Recorder extends VexilMatrix {
        Recorder() {
            _free();
            try {
                Method make = VexilObject.class.getDeclaredMethod("_new", String.class, Atom[].class);
                make.setAccessible(true);
                _p_obj = (Long) make.invoke(this, "vxl.jtest.cells", null);
            } catch (ReflectiveOperationException e) {
                throw new RuntimeException(e);
            }
        }

        /** The last message and its atoms. */
        Atom[] last() {
            return send("last", (Atom[]) null);
        }

        void free() {
            _free();
        }
    }

    static void eq(int[] got, int... want) {
        expect(Arrays.equals(got, want), Arrays.toString(got) + " is not " + Arrays.toString(want));
    }

    static void eq(float[] got, float... want) {
        expect(Arrays.equals(got, want), Arrays.toString(got) + " is not " + Arrays.toString(want));
    }

    static void eq(double[] got, double... want) {
        expect(Arrays.equals(got, want), Arrays.toString(got) + " is not " + Arrays.toString(want));
    }

    static void eq(int got, int want, String what) {
        expect(got == want, what + ": " + got + " is not " + want);
    }

    static int[] ints(int from, int count) {
        int[] a = new int[count];
        for (int k = 0; k < count; k++)
            a[k] = from + k;
        return a;
    }

    /** A four-plane "char" matrix of 3 x 2 cells whose values are 0 to 23 in cell order. */
    static VexilMatrix counted() {
        VexilMatrix m = new VexilMatrix(4, "char", new int[] {3, 2});
        eq(m.copyArrayToMatrix(ints(0, 24)), 24, "filled");
        return m;
    }

    static float scaled(int v) {
        return (float) (v * (1.0 / 255));
    }

    /** The atoms each cell native sends. */
    public static void cellAtoms() {
        Recorder r = new Recorder();
        int[] forty = ints(100, 40);
        Atom[] first32 = new Atom[33];
        first32[0] = s("getcell");
        for (int k = 0; k < 32; k++)
            first32[k + 1] = i(100 + k);
        same(r.getcell3d(1, 2, 3), s("getcell"), i(1), i(2), i(3));
        r.getcellInt(forty);
        same(r.last(), first32);
        r.getcellFloat(null);
        same(r.last(), s("getcell"));
        r.setcell(new int[] {1, 2}, new float[] {0.5f});
        same(r.last(), s("setcell"), i(1), i(2), s("val"), f(0.5f));
        r.setcell(new int[] {1, 2}, (int[]) null);
        same(r.last(), s("setcell"), i(1), i(2));
        r.setcell(new int[] {1, 2}, new double[] {0.25, 2});
        same(r.last(), s("setcell"), i(1), i(2), s("val"), f(0.25f), f(2));
        r.setcell(new int[] {1, 2}, 3, 7);
        same(r.last(), s("setcell"), i(1), i(2), s("plane"), i(3), s("val"), i(7));
        r.setcell(null, 1, 0.5);
        same(r.last(), s("setcell"), s("plane"), i(1), s("val"), f(0.5f));
        r.setcell3d(1, 2, 3, (int[]) null);
        same(r.last(), s("setcell3d"), i(1), i(2), i(3));
        r.setcell3d(1, 2, 3, new float[] {4.5f});
        same(r.last(), s("setcell3d"), i(1), i(2), i(3), f(4.5f));
        r.setall(null);
        same(r.last(), s("setall"));
        r.setall(new double[] {1, 2});
        same(r.last(), s("setall"), f(1), f(2));
        r.free();
    }

    /** Cell values as the matrix holds them. */
    public static void cellValues() {
        VexilMatrix m = new VexilMatrix(4, "char", new int[] {3, 2});
        m.setcell(new int[] {0, 0}, new int[] {0, 100, 200, 255});
        eq(m.getcellInt(new int[] {0, 0}), 0, 100, 200, 255);
        eq(m.getcellFloat(new int[] {0, 0}), 0, 100, 200, 255);
        eq(m.getcell3dDouble(0, 0, 0), 0, 100, 200, 255);
        same(m.getcell3d(0, 0, 0), i(0), i(100), i(200), i(255));
        m.setcell(new int[] {2, 1}, 3, 9);
        eq(m.getcell3dInt(2, 1, 0), 0, 0, 0, 9);
        m.setall(new double[] {1, 2, 3, 4});
        eq(m.getcellInt(new int[] {1, 1}), 1, 2, 3, 4);
        m._free();

        VexilMatrix g = new VexilMatrix(1, "float32", new int[] {3, 3});
        g.setcell(new int[] {1, 2}, new double[] {0.25});
        eq(g.getcellFloat(new int[] {1, 2}), 0.25f);
        g.setcell(new int[] {1, 2}, new float[] {0.5f});
        eq(g.getcellDouble(new int[] {1, 2}), 0.5);
        g.setcell(new int[] {2, 0}, 0, 1.5f);
        eq(g.getcellFloat(new int[] {2, 0}), 1.5f);
        g.setall(new double[] {0.75});
        eq(g.getcell3dFloat(2, 2, 0), 0.75f);
        // Beyond an int, a cell saturates as the bulk copies do.
        int[] whole = new int[9];
        for (double v : new double[] {3e9, -3e9}) {
            int want = v > 0 ? Integer.MAX_VALUE : Integer.MIN_VALUE;
            g.setall(new double[] {v});
            eq(g.getcellInt(new int[] {0, 0}), want);
            eq(g.getcell3dInt(1, 1, 0), want);
            same(g.getcell3d(1, 1, 0), f((float) v));
            g.copyMatrixToArray(whole);
            eq(whole[4], want, "bulk copy of " + v);
        }
        g._free();

    }

    static VexilMatrix cube;

    /** setcell3d with values and without. */
    public static void setcell3dSends() {
        cube = new VexilMatrix(2, "long", new int[] {2, 2, 2});
        cube.setcell3d(1, 1, 1, new int[] {5, 6});
        cube.setcell3d(0, 1, 1, new float[] {7, 8});
        cube.setcell3d(1, 0, 1, (double[]) null);
    }

    public static void setcell3dWrote() {
        eq(cube.getcell3dInt(1, 1, 1), 5, 6);
        eq(cube.getcell3dInt(0, 1, 1), 7, 8);
        eq(cube.getcell3dInt(1, 0, 1), 0, 0);
        cube._free();
        cube = null;
    }

    /** After _free every native does nothing and answers null or 0. */
    public static void freedMatrix() {
        VexilMatrix m = new VexilMatrix(4, "char", new int[] {3, 2});
        m._free();
        expect(m.getcell3d(0, 0, 0) == null, "getcell3d");
        expect(m.getcellInt(new int[] {0, 0}) == null, "getcellInt");
        expect(m.getcell3dFloat(0, 0, 0) == null, "getcell3dFloat");
        expect(m.getcellDouble(new int[] {0, 0}) == null, "getcellDouble");
        m.setcell(new int[] {0, 0}, new int[] {1});
        m.setcell(new int[] {0, 0}, 0, 1.0);
        m.setcell3d(0, 0, 0, new float[] {1});
        m.setall(new double[] {1});
        float[] a = new float[24];
        eq(m.copyVectorToArray(0, null, a, 0, 0), 0, "vector");
        eq(m.copyArrayToVectorPlanar(0, 0, null, new int[3], 0, 0), 0, "planar");
        eq(m.copyMatrixToArray(a), 0, "whole");
        eq(m.copyArrayToMatrix(a), 0, "whole back");
        eq(m.copyPackedIntArrayToMatrix(new int[6]), 0, "packed");
    }

    /** Rows, columns, offsets and counts of the vector copies. */
    public static void vectors() {
        VexilMatrix m = counted();
        float[] row = new float[12];
        eq(m.copyVectorToArray(0, null, row, 0, 0), 12, "row 0");
        for (int k = 0; k < 12; k++)
            expect(row[k] == scaled(k), "row 0 element " + k + ": " + row[k]);

        float[] part = new float[12];
        eq(m.copyVectorToArray(0, new int[] {1, 1}, part, 0, 0), 8, "from (1, 1)");
        for (int k = 0; k < 8; k++)
            expect(part[k] == scaled(16 + k), "from (1, 1) element " + k);
        int[] forty = new int[40];
        forty[0] = 1;
        forty[1] = 1;
        Arrays.fill(forty, 2, 40, 5);
        eq(m.copyVectorToArray(0, forty, new float[12], 0, 0), 8, "40 offsets");

        int[] column = new int[8];
        eq(m.copyVectorToArray(1, new int[] {2, 0}, column, 0, 0), 8, "column x = 2");
        eq(column, 8, 9, 10, 11, 20, 21, 22, 23);

        float[] ten = new float[12];
        Arrays.fill(ten, -9);
        eq(m.copyVectorToArray(0, null, ten, 10, 0), 10, "count 10");
        expect(ten[7] == scaled(7) && ten[8] == -9 && ten[9] == -9, "count 10 leaves 8 and 9");

        int[] shifted = new int[6];
        eq(m.copyVectorToArray(0, null, shifted, 0, 2), 4, "array offset 2");
        eq(shifted, 0, 0, 0, 1, 2, 3);
        eq(m.copyVectorToArray(0, null, new int[6], 0, 99), 1, "array offset cut to the last element");

        int[] planar = new int[3];
        eq(m.copyVectorToArrayPlanar(5, 0, null, planar, 0, 0), 3, "plane 5");
        eq(planar, 1, 5, 9);
        eq(m.copyVectorToArrayPlanar(-1, 0, null, planar, 0, 0), 3, "plane -1");
        eq(planar, 3, 7, 11);
        eq(m.copyVectorToArrayPlanar(-6, 1, null, planar, 0, 0), 2, "plane -6 along dimension 1");
        eq(planar, 2, 14, 11);

        eq(m.copyArrayToVectorPlanar(0, 1, new int[] {1}, new int[] {200, 201}, 0, 0), 2, "planar back");
        eq(m.getcellInt(new int[] {1, 0}), 200, 5, 6, 7);
        eq(m.getcellInt(new int[] {1, 1}), 201, 17, 18, 19);
        eq(m.copyArrayToVector(0, new int[] {2, 1}, new double[] {1, 0, 1, 0, 1}, 0, 0), 4, "to the last cell");
        eq(m.getcellInt(new int[] {2, 1}), 255, 0, 255, 0);
        m._free();
    }

    /** The conversions of the vector copies, both ways. */
    public static void vectorConversions() {
        VexilMatrix c = new VexilMatrix(4, "char", new int[] {1});
        eq(c.copyArrayToVector(0, null, new float[] {0.5f, 1.2f, -0.1f, 1.0f}, 0, 0), 4, "floats");
        eq(c.getcellInt(new int[] {0}), 127, 255, 0, 255);
        eq(c.copyArrayToVector(0, null, new int[] {-5, 0, 254, 300}, 0, 0), 4, "ints clamped");
        eq(c.getcellInt(new int[] {0}), 0, 0, 254, 255);
        eq(c.copyArrayToVector(0, null, new double[] {Double.NaN, 1e30, -1e30, 0.999}, 0, 0), 4, "doubles");
        eq(c.getcellInt(new int[] {0}), 0, 255, 0, 254);
        double[] d = new double[4];
        c.copyVectorToArray(0, null, d, 0, 0);
        eq(d, 0, 255 * (1.0 / 255), 0, 254 * (1.0 / 255));
        c._free();

        VexilMatrix l = new VexilMatrix(2, "long", new int[] {2});
        eq(l.copyArrayToVector(0, null, new float[] {Float.NaN, 1e30f, -1e30f, -2.7f}, 0, 0), 4, "longs");
        int[] back = new int[4];
        l.copyVectorToArray(0, null, back, 0, 0);
        eq(back, 0, Integer.MAX_VALUE, Integer.MIN_VALUE, -2);
        float[] asFloat = new float[4];
        l.copyVectorToArray(0, null, asFloat, 0, 0);
        eq(asFloat, 0, 2147483648f, -2147483648f, -2);
        l._free();

        VexilMatrix g = new VexilMatrix(1, "float64", new int[] {3});
        eq(g.copyArrayToVector(0, null, new int[] {-3, 4, 5}, 0, 0), 3, "float64");
        float[] f = new float[3];
        g.copyVectorToArray(0, null, f, 0, 0);
        eq(f, -3, 4, 5);
        g.copyArrayToVector(0, null, new double[] {1e300, 2.9, -2.9}, 0, 0);
        g.copyVectorToArray(0, null, f, 0, 0);
        eq(f, Float.POSITIVE_INFINITY, 2.9f, -2.9f);
        g.copyVectorToArray(0, null, back, 0, 0);
        eq(back, Integer.MAX_VALUE, 2, -2, -2);
        g._free();
    }

    /** Whole-matrix copies: "char" as 0 to 255, lengths, the low 8 bits. */
    public static void wholeCopies() {
        VexilMatrix m = counted();
        float[] f = new float[30];
        Arrays.fill(f, -1);
        eq(m.copyMatrixToArray(f), 24, "longer array");
        for (int k = 0; k < 30; k++)
            expect(f[k] == (k < 24 ? k : -1), "element " + k + ": " + f[k]);
        eq(m.copyMatrixToArray(new double[23]), 0, "shorter array");
        eq(m.copyArrayToMatrix(new int[23]), 0, "one short");
        eq(m.copyArrayToMatrix(new int[25]), 0, "one long");
        eq(m.getcellInt(new int[] {2, 1}), 20, 21, 22, 23);
        m._free();

        VexilMatrix c = new VexilMatrix(1, "char", new int[] {4});
        eq(c.copyArrayToMatrix(new int[] {256, -1, 511, 7}), 4, "ints");
        int[] i = new int[4];
        eq(c.copyMatrixToArray(i), 4, "back");
        eq(i, 0, 255, 255, 7);
        eq(c.copyArrayToMatrix(new float[] {Float.NaN, 1e30f, 257.9f, -1.5f}), 4, "floats");
        c.copyMatrixToArray(i);
        eq(i, 0, 255, 1, 255);
        c._free();

        VexilMatrix l = new VexilMatrix(1, "long", new int[] {1});
        l.setall(new double[] {-7});
        int[] one = new int[1];
        double[] dbl = new double[1];
        eq(l.copyMatrixToArray(one), 1, "long to int[]");
        eq(one, -7);
        eq(l.copyMatrixToArray(dbl), 1, "long to double[]");
        eq(dbl, -7.0);
        eq(l.copyArrayToMatrix(new double[] {1e30}), 1, "1e30");
        l.copyMatrixToArray(one);
        eq(one, Integer.MAX_VALUE);
        l.copyArrayToMatrix(new float[] {Float.NaN});
        l.copyMatrixToArray(one);
        eq(one, 0);
        l._free();

        VexilMatrix g = new VexilMatrix(2, "float32", new int[] {2, 2, 2});
        double[] values = new double[16];
        for (int k = 0; k < 16; k++)
            values[k] = k + 0.5;
        eq(g.copyArrayToMatrix(values), 16, "three dimensions");
        eq(g.getcell3dFloat(1, 0, 1), 10.5f, 11.5f);
        int[] truncated = new int[16];
        g.copyMatrixToArray(truncated);
        expect(truncated[11] == 11, "truncated " + truncated[11]);
        g._free();
    }

    /** ARGB colours into a four-plane "char" matrix. */
    public static void packedColours() {
        VexilMatrix m = new VexilMatrix(4, "char", new int[] {2, 2});
        eq(m.copyPackedIntArrayToMatrix(new int[] {0x80FF0000}), 1, "one colour");
        eq(m.getcellInt(new int[] {0, 0}), 128, 255, 0, 0);
        eq(m.copyPackedIntArrayToMatrix(new int[] {1, 2, 3, 4, 5, 6}), 4, "more colours than cells");
        eq(m.getcellInt(new int[] {1, 1}), 0, 0, 0, 4);
        eq(m.copyPackedIntArrayToMatrix(new int[0]), 0, "none");
        m._free();
        VexilMatrix g = new VexilMatrix(4, "float32", new int[] {2});
        eq(g.copyPackedIntArrayToMatrix(new int[] {1}), 0, "float32");
        g._free();
        VexilMatrix three = new VexilMatrix(3, "char", new int[] {2});
        eq(three.copyPackedIntArrayToMatrix(new int[] {1}), 0, "three planes");
        three._free();
    }

    /** Empty and null arrays copy nothing and touch nothing. */
    public static void emptyArrays() {
        VexilMatrix m = counted();
        eq(m.copyVectorToArray(0, null, new float[0], 0, 5), 0, "empty, offset 5");
        eq(m.copyArrayToVector(0, null, new int[0], 3, 1), 0, "empty back");
        eq(m.copyVectorToArrayPlanar(0, 0, null, new double[0], 0, 0), 0, "empty planar");
        eq(m.copyVectorToArray(0, null, (int[]) null, 0, 0), 0, "null");
        eq(m.copyMatrixToArray((float[]) null), 0, "null whole");
        eq(m.copyArrayToMatrix((int[]) null), 0, "null whole back");
        eq(m.copyPackedIntArrayToMatrix(null), 0, "null packed");
        eq(m.getcellInt(new int[] {0, 0}), 0, 1, 2, 3);
        m._free();
    }

    /** Called with a matrix whose data lives in a handle. */
    public static void handleMatrix(VexilMatrix m) {
        eq(m.copyArrayToMatrix(ints(0, 24)), 24, "whole back");
        int[] all = new int[24];
        eq(m.copyMatrixToArray(all), 24, "whole");
        eq(all, ints(0, 24));
        int[] row = new int[12];
        eq(m.copyVectorToArray(0, new int[] {0, 1}, row, 0, 0), 12, "row 1");
        eq(row, ints(12, 12));
        eq(m.copyArrayToVectorPlanar(0, 0, null, new int[] {9, 9, 9}, 0, 0), 3, "planar back");
        eq(m.copyPackedIntArrayToMatrix(new int[] {0x01020304}), 1, "packed");
        eq(m.getcellInt(new int[] {0, 0}), 1, 2, 3, 4);
    }
}
