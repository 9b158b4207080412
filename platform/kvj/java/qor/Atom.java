package qor;

/** One host value as Java sees it: an integer, a float or a string. */
public final class Atom {
    public static final int INT = 1;
    public static final int FLOAT = 2;
    public static final int STRING = 3;

    private final int type;
    private final int intValue;
    private final float floatValue;
    private final String stringValue;

    private Atom(int type, int i, float f, String s) {
        this.type = type;
        this.intValue = i;
        this.floatValue = f;
        this.stringValue = s;
    }

    public static Atom newAtom(int v) {
        return new Atom(INT, v, v, null);
    }

    public static Atom newAtom(float v) {
        return new Atom(FLOAT, (int) v, v, null);
    }

    /** A null string is the empty string. */
    public static Atom newAtom(String v) {
        return new Atom(STRING, 0, 0f, v == null ? "" : v);
    }

    public int getType() {
        return type;
    }

    /** Numbers convert to each other; a string reads as 0. */
    public int getInt() {
        return intValue;
    }

    public float getFloat() {
        return floatValue;
    }

    /** The text of a string; a number reads as its decimal text. */
    public String getString() {
        switch (type) {
        case INT:
            return Integer.toString(intValue);
        case FLOAT:
            return Float.toString(floatValue);
        default:
            return stringValue;
        }
    }

    @Override
    public boolean equals(Object o) {
        if (!(o instanceof Atom))
            return false;
        Atom a = (Atom) o;
        if (a.type != type)
            return false;
        switch (type) {
        case INT:
            return a.intValue == intValue;
        case FLOAT:
            return Float.compare(a.floatValue, floatValue) == 0;
        default:
            return a.stringValue.equals(stringValue);
        }
    }

    @Override
    public int hashCode() {
        return type * 31 + getString().hashCode();
    }

    @Override
    public String toString() {
        return getString();
    }
}
