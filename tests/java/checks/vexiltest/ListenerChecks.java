package vexiltest;

import static vexiltest.Checks.expect;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import qor.Atom;
import vexil.VexilEvent;
import vexil.VexilListener;

/** The Java side of the listener's tests: a listener that notes what it hears. */
public final class ListenerChecks {
    private ListenerChecks() {
    }

    /** Notes "subject message count [first last]" of each event; "throw" throws after noting. */
    static final class Recorder extends VexilListener {
        private final List<String> heard = new ArrayList<>();
        volatile Thread lastThread;

        @Override
        public void notify(VexilEvent e) {
            Atom[] a = e.getArgs();
            String line = e.getSubjectName() + " " + e.getMessage() + " " + a.length;
            if (a.length > 0)
                line += " " + a[0].getInt() + " " + a[a.length - 1].getInt();
            synchronized (heard) {
                heard.add(line);
            }
            lastThread = Thread.currentThread();
            if (e.getMessage().equals("throw"))
                throw new IllegalStateException("thrown in notify");
        }
    }

    public static Recorder listener;

    public static void make() {
        listener = new Recorder();
        expect(listener.isValid(), "a listener was made");
    }

    public static void attach(String name) {
        listener._attach(name);
    }

    public static void free() {
        listener._free();
    }

    /** What was heard since the last call. */
    public static String[] heard() {
        synchronized (listener.heard) {
            String[] out = listener.heard.toArray(new String[0]);
            listener.heard.clear();
            return out;
        }
    }

    /** Follows a name beyond the Basic Multilingual Plane. */
    public static void attachEmoji() {
        listener._attach("jl_\uD83C\uDFA8 emoji");
    }

    public static void heardEmoji() {
        String[] h = heard();
        expect(h.length == 1 && h[0].equals("jl_\uD83C\uDFA8 emoji bang 0"), Arrays.toString(h));
    }

    /** Whether the thread of the last event still runs attached. */
    public static boolean lastThreadAlive() {
        Thread t = listener.lastThread;
        return t != null && t.isAlive();
    }

    /** Freed, the listener lets go of its Java object, and _attach does nothing. */
    public static void freedListenerIsCollected() throws InterruptedException {
        Recorder r = new Recorder();
        r._attach("jl_collected");
        r._attach("jl_collected_too");
        WeakReference<Recorder> w = new WeakReference<>(r);
        r._free();
        expect(!r.isValid(), "freed");
        r._attach("jl_collected");
        expect(!r.isValid(), "still freed");
        r = null;
        for (int k = 0; k < 100 && w.get() != null; k++) {
            System.gc();
            Thread.sleep(10);
        }
        expect(w.get() == null, "the freed listener is collected: no global reference is left");
    }
}
