package vexil;

import qor.Atom;

/**
 * A library object seen from Java, made from its class name in dotted form ("vxl.gl.texture").
 * Its methods reach the object directly on the calling thread; once freed (or when no object
 * could be made) they do nothing and answer null, 0 or false.
 */
public class VexilObject {
    /**
     * The bridge's handle of the library object made for this instance; 0 when there is none. It is
     * taken from this instance only, and never stands for another object once freed.
     */
    protected long _p_obj;

    public VexilObject(String className) {
        this(className, null);
    }

    public VexilObject(String className, Atom[] args) {
        _p_obj = _new(className, args);
    }

    /** Whether a library object was made and not freed yet. */
    public boolean isValid() {
        return _p_obj != 0;
    }

    private native long _new(String className, Atom[] args);

    /**
     * Frees the library object. No call on it starts afterwards; calls already running on it (on
     * other threads, or the call whose listener frees it) finish first, and the last of them frees it.
     */
    public native void _free();

    public native void freePeer();

    public native Atom[] bang();

    public native Atom[] send(int v);

    public native Atom[] send(float v);

    public native Atom[] send(String message, Atom[] args);

    public native Atom[] send(String message, int v);

    public native Atom[] send(String message, int[] v);

    public native Atom[] send(String message, float v);

    public native Atom[] send(String message, float[] v);

    public native Atom[] send(String message, String v);

    public native Atom[] send(String message, String[] v);

    public native boolean setAttr(String name, Atom[] v);

    public native boolean setAttr(String name, int v);

    public native boolean setAttr(String name, int[] v);

    public native boolean setAttr(String name, float v);

    public native boolean setAttr(String name, float[] v);

    public native boolean setAttr(String name, String v);

    public native boolean setAttr(String name, String[] v);

    public native Atom[] getAttr(String name);

    public native int getAttrInt(String name);

    public native int[] getAttrIntArray(String name);

    public native float getAttrFloat(String name);

    public native float[] getAttrFloatArray(String name);

    public native String getAttrString(String name);

    public native String[] getAttrStringArray(String name);

    public native String getRegisteredName();

    /** Runs "matrix_calc": each side is a matrix name, a VexilMatrix, or an array of them. */
    public native boolean matrixcalc(Object inputs, Object outputs);

    public native String getVexilClass();

    public native boolean understands(String message);
}
