package vexil;

import qor.Atom;

/** A named matrix: its library object is a named matrix wrapper. */
public class VexilMatrix extends VexilObject {
    /** A matrix of the default layout under a fresh name. */
    public VexilMatrix() {
        super("vxl.matrix");
    }

    /** The matrix of that name, made when there is none. */
    public VexilMatrix(String name) {
        super("vxl.matrix", new Atom[] {Atom.newAtom(name)});
    }

    /** A matrix of that layout under a fresh name. */
    public VexilMatrix(int planecount, String type, int[] dim) {
        super("vxl.matrix", layout(null, planecount, type, dim));
    }

    public VexilMatrix(String name, int planecount, String type, int[] dim) {
        super("vxl.matrix", layout(name, planecount, type, dim));
    }

    // Single cells, by message to the matrix: coordinates and values at most 32 each; values of a
    // "char" matrix read as 0 to 255.
    public native Atom[] getcell3d(int x, int y, int z);

    public native int[] getcellInt(int[] coordinates);

    public native int[] getcell3dInt(int x, int y, int z);

    public native float[] getcellFloat(int[] coordinates);

    public native float[] getcell3dFloat(int x, int y, int z);

    public native double[] getcellDouble(int[] coordinates);

    public native double[] getcell3dDouble(int x, int y, int z);

    /** One value fills every plane; several give one per plane. */
    public native void setall(double[] values);

    public native void setcell(int[] coordinates, int[] values);

    public native void setcell(int[] coordinates, float[] values);

    public native void setcell(int[] coordinates, double[] values);

    public native void setcell(int[] coordinates, int plane, int value);

    public native void setcell(int[] coordinates, int plane, float value);

    public native void setcell(int[] coordinates, int plane, double value);

    public native void setcell3d(int x, int y, int z, int[] values);

    public native void setcell3d(int x, int y, int z, float[] values);

    public native void setcell3d(int x, int y, int z, double[] values);

    // Runs of cells along dimension dim from offset (null: the origin), straight on the data.
    // count: values (all planes of each whole cell) or, planar, cells; 0 or less: as many as the
    // array holds after arrayoffset. "char" reads as 0 to 1 and is stored from 0 to 1. Each
    // answers the count copied, or 0.
    public native int copyVectorToArray(int dim, int[] offset, int[] values, int count, int arrayoffset);

    public native int copyVectorToArray(int dim, int[] offset, float[] values, int count, int arrayoffset);

    public native int copyVectorToArray(int dim, int[] offset, double[] values, int count, int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, int[] values, int count,
            int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, float[] values, int count,
            int arrayoffset);

    public native int copyVectorToArrayPlanar(int plane, int dim, int[] offset, double[] values, int count,
            int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, int[] values, int count, int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, float[] values, int count, int arrayoffset);

    public native int copyArrayToVector(int dim, int[] offset, double[] values, int count, int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, int[] values, int count,
            int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, float[] values, int count,
            int arrayoffset);

    public native int copyArrayToVectorPlanar(int plane, int dim, int[] offset, double[] values, int count,
            int arrayoffset);

    /** ARGB colours into the planes 0 to 3 of a four-plane "char" matrix; the colours used. */
    public native int copyPackedIntArrayToMatrix(int[] packed);

    // The whole matrix in cell order, dimension 0 fastest; "char" as 0 to 255. To Java the array
    // must hold at least all values, from Java exactly all; each answers the values copied, or 0.
    public native int copyMatrixToArray(int[] values);

    public native int copyMatrixToArray(float[] values);

    public native int copyMatrixToArray(double[] values);

    public native int copyArrayToMatrix(int[] values);

    public native int copyArrayToMatrix(float[] values);

    public native int copyArrayToMatrix(double[] values);

    private static Atom[] layout(String name, int planecount, String type, int[] dim) {
        int first = name == null ? 0 : 1;
        int dims = dim == null ? 0 : dim.length;
        Atom[] a = new Atom[first + 2 + dims];
        if (name != null)
            a[0] = Atom.newAtom(name);
        a[first] = Atom.newAtom(planecount);
        a[first + 1] = Atom.newAtom(type);
        for (int i = 0; i < dims; i++)
            a[first + 2 + i] = Atom.newAtom(dim[i]);
        return a;
    }
}
