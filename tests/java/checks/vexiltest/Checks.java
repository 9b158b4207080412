package vexiltest;

import java.lang.reflect.Array;
import java.util.Arrays;
import java.util.concurrent.CyclicBarrier;
import qor.Atom;
import vexil.VexilMatrix;
import vexil.VexilObject;

/** The Java side of the bridge's tests: each check throws when it fails. */
public final class Checks {
    private Checks() {
    }

    /** Writes any value into _p_obj, as Java code can. */
    static final class Forger extends VexilObject {
        Forger(String className) {
            super(className);
        }

        void forge(long v) {
            _p_obj = v;
        }

        long peer() {
            return _p_obj;
        }
    }

    /** A subclass is not one of the classes matrixcalc takes. */
    static final class MyMatrix extends VexilMatrix {
    }

    static void expect(boolean c, String what) {
        if (!c)
            throw new AssertionError(what);
    }

    static Atom i(int v) {
        return Atom.newAtom(v);
    }

    static Atom f(float v) {
        return Atom.newAtom(v);
    }

    static Atom s(String v) {
        return Atom.newAtom(v);
    }

    static void same(Atom[] got, Atom... want) {
        expect(Arrays.equals(got, want), Arrays.toString(got) + " is not " + Arrays.toString(want));
    }

    static final Atom[] NONE = null;

    /** Before start-up no native is bound. */
    public static void noNatives() {
        try {
            new VexilObject("vxl.jtest");
        } catch (UnsatisfiedLinkError e) {
            return;
        }
        throw new AssertionError("a native ran before start-up");
    }

    public static void makeObject() {
        VexilObject o = new VexilObject("vxl.jtest");
        expect(o.isValid(), "no object");
        same(o.bang(), s("bang"));
        o._free();
    }

    /** A matrix made from Java is a named matrix wrapper under a unique name. */
    public static void newMatrixIsRegistered() {
        VexilMatrix m = new VexilMatrix();
        expect(m.isValid(), "no matrix");
        String name = m.getRegisteredName();
        expect(name != null && !name.isEmpty(), "no registered name");
        expect("vxl_matrix_wrapper".equals(m.getVexilClass()), m.getVexilClass());
        VexilMatrix other = new VexilMatrix();
        expect(!name.equals(other.getRegisteredName()), "two matrices, one name");
        m._free();
        other._free();
    }

    /** An object with a "registeredname" attribute is named through it. */
    public static void registeredNameAttribute() {
        VexilObject n = new VexilObject("vxl.jtest.named");
        String name = n.getRegisteredName();
        expect(name != null && !name.isEmpty(), "no registered name");
        expect(name.equals(n.getAttrString("registeredname")), n.getAttrString("registeredname"));
        n._free();
    }

    public static void understands() {
        VexilObject t = new VexilObject("vxl.jtest");
        VexilObject n = new VexilObject("vxl.jtest.named");
        expect(t.understands("bang"), "has bang");
        expect(!n.understands("bang"), "has no bang");
        expect(!t.understands(null), "null message");
        t._free();
        n._free();
    }

    /** Classes: refused, unknown, loaded through their host plug-in, a long name used whole. */
    public static void classes() {
        expect(!new VexilObject("vxl.mop").isValid(), "vxl.mop has a private constructor");
        expect(!new VexilObject("vxl.nosuch").isValid(), "no such class");
        expect(!new VexilObject((String) null).isValid(), "null class name");
        VexilObject lazy = new VexilObject("vxl.jtest.lazy");
        expect(lazy.isValid() && "vxl_jtest_lazy".equals(lazy.getVexilClass()), "loaded through its plug-in");
        char[] x = new char[296];
        Arrays.fill(x, 'x');
        VexilObject longName = new VexilObject("vxl." + new String(x));
        expect(longName.isValid(), "300-character class name");
        expect(("vxl_" + new String(x)).equals(longName.getVexilClass()), longName.getVexilClass());
    }

    public static void sending() {
        VexilObject o = new VexilObject("vxl.jtest");
        same(o.send("size", new int[] {2, 3}), s("size"), i(2), i(3));
        same(o.send("clear", (String[]) null), s("clear"));
        same(o.send(5), s("int"), i(5));
        same(o.send(2.5f), s("float"), f(2.5f));
        same(o.bang(), s("bang"));
        same(o.send("m", 7), s("m"), i(7));
        same(o.send("m", 1.5f), s("m"), f(1.5f));
        same(o.send("m", new float[] {0.25f, -1f}), s("m"), f(0.25f), f(-1f));
        same(o.send("m", "word"), s("m"), s("word"));
        same(o.send("m", new String[] {"a", null, "b"}), s("m"), s("a"), s(""), s("b"));
        same(o.send("m", new Atom[] {i(1), f(2f), s("three"), null}), s("m"), i(1), f(2f), s("three"), null);
        same(o.send("m", NONE), s("m"));
        same(o.send("m", new int[0]), s("m"));
        expect(o.send((String) null, 7) == null, "null message");
        o._free();
    }

    /** Answers: one atom, nothing, zero atoms, an object that is not an atom array. */
    public static void answers() {
        VexilObject o = new VexilObject("vxl.jtest");
        same(o.send("one", NONE), f(2.5f));
        expect(o.send("nothing", NONE) == null, "nothing");
        expect(o.send("list", NONE) == null, "zero atoms");
        same(o.send("list", new Atom[] {s("x")}), s("x"));
        expect(o.send("keep", NONE) == null, "an object answer");
        expect(o.send("secret", NONE) == null, "a private message");
        expect(o.send("nosuch", 1) == null, "an unknown message");
        o._free();
    }

    /** 40000 values go out and come back whole. */
    public static void manyValues() {
        VexilObject o = new VexilObject("vxl.jtest");
        int[] big = new int[40000];
        Atom[] atoms = new Atom[40000];
        for (int k = 0; k < big.length; k++) {
            big[k] = k - 20000;
            atoms[k] = i(k);
        }
        Atom[] back = o.send("list", big);
        expect(back != null && back.length == 40000, "length " + (back == null ? -1 : back.length));
        expect(back[0].getInt() == -20000 && back[39999].getInt() == 19999, "values");
        back = o.send("list", atoms);
        expect(back.length == 40000 && back[39999].getInt() == 39999, "Atom[] of 40000");
        o._free();
    }

    public static void attributes() {
        VexilObject o = new VexilObject("vxl.jtest");
        expect(o.setAttr("level", 7) && o.getAttrInt("level") == 7, "level");
        expect(o.setAttr("gain", 3.7f) && o.getAttrInt("gain") == 3, "3.7 reads as 3");
        expect(Math.abs(o.getAttrFloat("gain") - 3.7f) < 1e-6f, "gain");
        expect("".equals(o.getAttrString("level")), "a number as text is empty");
        expect(o.setAttr("label", "hello") && "hello".equals(o.getAttrString("label")), "label");
        expect(Arrays.equals(o.getAttrStringArray("label"), new String[] {"hello"}), "label array");
        expect(o.setAttr("label", new String[] {"bye"}) && "bye".equals(o.getAttrString("label")), "label from array");
        expect(o.setAttr("values", new int[] {1, 2, 3}), "values");
        expect(Arrays.equals(o.getAttrIntArray("values"), new int[] {1, 2, 3}), "int values");
        expect(Arrays.equals(o.getAttrFloatArray("values"), new float[] {1f, 2f, 3f}), "float values");
        expect(Arrays.equals(o.getAttrStringArray("values"), new String[] {"", "", ""}), "values as text");
        same(o.getAttr("values"), i(1), i(2), i(3));
        expect(o.setAttr("values", new float[] {4.5f, 5f}), "values from floats");
        expect(Arrays.equals(o.getAttrIntArray("values"), new int[] {4, 5}), "floats stored as longs");
        expect(o.setAttr("values", new Atom[] {i(8), f(9.5f)}), "values from atoms");
        expect(Arrays.equals(o.getAttrIntArray("values"), new int[] {8, 9}), "atoms stored");
        expect(o.setAttr("level", 2.0f) && o.getAttrInt("level") == 2, "level from a float");
        expect(o.setAttr("values", new int[0]) && o.getAttr("values") == null, "no values");
        expect(o.getAttrIntArray("values") == null && o.getAttrStringArray("values") == null, "no values");
        expect(!o.setAttr("nosuch", 1) && o.getAttr("nosuch") == null, "unknown attribute");
        expect(o.getAttrInt("nosuch") == 0 && o.getAttrFloat("nosuch") == 0f, "unknown attribute");
        expect(o.getAttrString("nosuch") == null && o.getAttrFloatArray("nosuch") == null, "unknown attribute");
        expect(!o.setAttr((String) null, 1) && o.getAttr(null) == null && o.getAttrInt(null) == 0, "null name");
        o._free();
    }

    /** Every native of an instance without a library object answers null, 0 or false. */
    static void answersNothing(VexilObject o, String what) {
        expect(o.bang() == null && o.send(1) == null && o.send(1f) == null, what + ": send");
        expect(o.send("m", NONE) == null && o.send("m", 1) == null && o.send("m", new int[] {1}) == null, what);
        expect(o.send("m", 1f) == null && o.send("m", new float[] {1}) == null, what + ": send");
        expect(o.send("m", "a") == null && o.send("m", new String[] {"a"}) == null, what + ": send");
        expect(!o.setAttr("level", NONE) && !o.setAttr("level", 1) && !o.setAttr("level", new int[] {1}), what);
        expect(!o.setAttr("level", 1f) && !o.setAttr("level", new float[] {1}), what + ": setAttr");
        expect(!o.setAttr("label", "a") && !o.setAttr("label", new String[] {"a"}), what + ": setAttr");
        expect(o.getAttr("level") == null && o.getAttrInt("level") == 0 && o.getAttrIntArray("level") == null, what);
        expect(o.getAttrFloat("level") == 0f && o.getAttrFloatArray("level") == null, what + ": getAttr");
        expect(o.getAttrString("label") == null && o.getAttrStringArray("label") == null, what + ": getAttr");
        expect(o.getRegisteredName() == null && o.getVexilClass() == null, what + ": names");
        expect(!o.understands("bang") && !o.matrixcalc(null, null), what + ": understands, matrixcalc");
        o._free();
        o.freePeer();
    }

    public static void freedObject() {
        VexilObject o = new VexilObject("vxl.jtest");
        o._free();
        expect(!o.isValid(), "freed");
        answersNothing(o, "freed");
        VexilObject p = new VexilObject("vxl.jtest");
        p.freePeer();
        expect(!p.isValid(), "freePeer");
        answersNothing(p, "freePeer");
    }

    /** A forged, a zero and a stale _p_obj are never taken for an object. */
    public static void forgedPointers() {
        Forger f = new Forger("vxl.jtest");
        long stale = f.peer();
        f._free();
        Forger g = new Forger(null);
        expect(g.peer() == 0, "no object");
        answersNothing(g, "zero");
        for (long v : new long[] {stale, 1, -1, 8, 0x12345678L, 0x7fff000012345678L, Long.MIN_VALUE}) {
            g.forge(v);
            answersNothing(g, "forged " + Long.toHexString(v));
        }
    }

    /** _free and freePeer from two threads at once free the object once. */
    public static void freeFromTwoThreads() throws Exception {
        for (int round = 0; round < 200; round++) {
            final VexilObject o = new VexilObject("vxl.jtest");
            final CyclicBarrier start = new CyclicBarrier(2);
            Thread[] threads = new Thread[2];
            for (int k = 0; k < 2; k++) {
                final boolean peer = k == 1;
                threads[k] = new Thread(() -> {
                    try {
                        start.await();
                    } catch (Exception e) {
                        throw new RuntimeException(e);
                    }
                    if (peer)
                        o.freePeer();
                    else
                        o._free();
                });
                threads[k].start();
            }
            for (Thread t : threads)
                t.join();
            expect(!o.isValid(), "freed");
        }
    }

    static String[] calclog(VexilObject op) {
        Atom[] a = op.send("calclog", NONE);
        String[] out = new String[a.length];
        for (int k = 0; k < a.length; k++)
            out[k] = a[k].getString();
        return out;
    }

    static void calls(VexilObject op, String... want) {
        String[] got = calclog(op);
        expect(Arrays.equals(got, want), Arrays.toString(got) + " is not " + Arrays.toString(want));
    }

    /** matrixcalc takes a matrix name, a VexilMatrix or an array of them for each side. */
    public static void matrixcalc() {
        VexilObject op = new VexilObject("vxl.jtest");
        VexilMatrix a = new VexilMatrix(4, "char", new int[] {2, 2});
        VexilMatrix b = new VexilMatrix(1, "float32", new int[] {3});
        String an = a.getAttrString("name"), bn = b.getAttrString("name");
        expect(op.matrixcalc(new VexilMatrix[] {a, b}, bn), "two inputs, one output by name");
        calls(op, "2", an, bn, "1", bn);
        expect(op.matrixcalc("nosuchmatrix", null), "a name of nothing");
        calls(op, "0", "0");
        expect(op.matrixcalc(new int[] {1}, a), "numbers are no matrices");
        calls(op, "0", "1", an);
        expect(op.matrixcalc(op.getRegisteredName(), new Object[] {b, "nosuchmatrix", a}), "an object's name");
        calls(op, "0", "2", bn, an);
        VexilObject notMatrix = new VexilObject("vxl.jtest");
        expect(op.matrixcalc(notMatrix, new MyMatrix()), "neither a matrix nor a VexilMatrix");
        calls(op, "0", "0");
        int[] dims = new int[254];
        Arrays.fill(dims, 1);
        expect(op.matrixcalc(Array.newInstance(String.class, dims), null), "a deep array");
        calls(op, "0", "0");
        expect(op.setAttr("calcerror", 5) && !op.matrixcalc(a, b), "an operator error");
        VexilObject notOperator = new VexilObject("vxl.jtest.named");
        expect(!notOperator.matrixcalc(a, b), "no matrix_calc");
        notOperator._free();
        a._free();
        b._free();
        notMatrix._free();
        op._free();
    }
}
