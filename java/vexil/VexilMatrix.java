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
