package vexiltest;

import static vexiltest.Checks.answersNothing;
import static vexiltest.Checks.calls;
import static vexiltest.Checks.expect;

import java.lang.ref.WeakReference;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicInteger;
import java.util.function.BiConsumer;
import qor.Atom;
import vexil.VexilEvent;
import vexil.VexilListener;
import vexil.VexilMatrix;
import vexil.VexilObject;

/**
 * What a careless or hostile script does to the bridge: borrowed and stale handles, objects freed
 * while calls on them run, listeners that free themselves or others, races. Each check throws when
 * the bridge misbehaves; the sanitizers catch what touches freed memory.
 */
public final class HostileChecks {
    private HostileChecks() {
    }

    /** A listener that hands each event to an action. */
    static final class Hook extends VexilListener {
        private final BiConsumer<Hook, VexilEvent> action;

        Hook(BiConsumer<Hook, VexilEvent> action) {
            this.action = action;
        }

        @Override
        public void notify(VexilEvent e) {
            action.accept(this, e);
        }
    }

    /** Listeners freed by a check, to be collected once the host has run its queue. */
    static final List<WeakReference<VexilListener>> freedListeners = new ArrayList<>();

    static void join(Thread t) {
        try {
            t.join(1000);
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
        expect(!t.isAlive(), t.getName() + " ends within a second");
    }

    static Thread daemon(String name, Runnable r) {
        Thread t = new Thread(r, name);
        t.setDaemon(true);
        t.start();
        return t;
    }

    static void await(CountDownLatch latch) {
        try {
            expect(latch.await(1, TimeUnit.SECONDS), "waited for more than a second");
        } catch (InterruptedException e) {
            throw new RuntimeException(e);
        }
    }

    /** A handle copied from another instance is not taken, and freeing it leaves the owner's object. */
    public static void borrowedHandle() {
        Checks.Forger owner = new Checks.Forger("vxl.jtest");
        Checks.Forger borrower = new Checks.Forger("vxl.jtest");
        long own = borrower.peer();
        borrower.forge(owner.peer());
        answersNothing(borrower, "borrowed");
        expect(owner.bang() != null && "vxl_jtest".equals(owner.getVexilClass()), "the owner's object lives");
        borrower.forge(own);
        expect(borrower.bang() != null, "its own handle still works");
        borrower._free();
        owner._free();
    }

    /** Stale copies of freed handles act on none of the objects made after them, wherever those lie. */
    public static void staleHandle() {
        long[] stale = new long[50];
        for (int k = 0; k < stale.length; k++) {
            Checks.Forger f = new Checks.Forger("vxl.jtest");
            stale[k] = f.peer();
            f._free();
        }
        VexilObject[] later = new VexilObject[100];
        for (int k = 0; k < later.length; k++)
            later[k] = new VexilObject("vxl.jtest");
        Checks.Forger f = new Checks.Forger(null);
        for (long v : stale) {
            f.forge(v);
            expect(f.getVexilClass() == null && f.bang() == null, "a stale handle acts");
            f._free();
        }
        for (VexilObject o : later) {
            expect(o.bang() != null, "a later object lives");
            o._free();
        }
    }

    /** Freed from a listener inside a call on it, by its own thread or another, it lasts until the call ends. */
    public static void freedInsideACall() {
        for (boolean otherThread : new boolean[] {false, true}) {
            VexilObject o = new VexilObject("vxl.jtest");
            Hook h = new Hook((self, e) -> {
                if (otherThread)
                    join(daemon("freer", o::_free));
                else
                    o._free();
            });
            h._attach(o.getRegisteredName());
            o.send("tell", "go");
            expect(!o.isValid(), "freed");
            expect(o.send("tell", "again") == null, "freed objects take no calls");
            h._free();
        }
    }

    /** Bulk copies, cell access and attribute reads on one thread while another frees the matrix. */
    public static void freedWhileCopying() throws Exception {
        for (int round = 0; round < 20; round++) {
            VexilMatrix m = new VexilMatrix(4, "char", new int[] {128, 128});
            CountDownLatch started = new CountDownLatch(1);
            Thread copier = daemon("copier", () -> {
                int[] all = new int[128 * 128 * 4];
                float[] row = new float[512];
                started.countDown();
                while (m.copyMatrixToArray(all) != 0 | m.copyVectorToArray(0, null, row, 0, 0) != 0
                        | m.copyArrayToMatrix(all) != 0 | m.getcellInt(new int[] {1, 1}) != null
                        | m.getAttrIntArray("dim") != null) {
                }
            });
            await(started);
            Thread.sleep(round % 3);
            m._free();
            join(copier);
        }
    }

    /** A matrix given to matrixcalc and freed by a listener meanwhile stays until the call ends. */
    public static void freedDuringMatrixcalc() {
        VexilObject op = new VexilObject("vxl.jtest");
        VexilMatrix a = new VexilMatrix(4, "char", new int[] {2, 2});
        String name = a.getAttrString("name");
        Hook h = new Hook((self, e) -> a._free());
        h._attach(op.getRegisteredName());
        expect(op.matrixcalc(a, new VexilMatrix[] {a}), "ran");
        calls(op, "1", name, "1", name);
        expect(!a.isValid(), "freed");
        h._free();
        op._free();
    }

    static final List<String> quitterHeard = new ArrayList<>();

    /** Follows "jh_" and the message, and frees itself in its notify on that message. */
    public static void freesItselfInNotify(String message) {
        quitterHeard.clear();
        Hook h = new Hook((self, e) -> {
            quitterHeard.add(e.getMessage());
            if (e.getMessage().equals(message)) {
                self._free();
                expect(!self.isValid(), "freed in its notify");
            }
        });
        h._attach("jh_" + message);
        freedListeners.add(new WeakReference<>(h));
    }

    /** What the self-freeing listener heard, one message after another. */
    public static void quitterHeard(String messages) {
        expect(String.join(" ", quitterHeard).equals(messages), quitterHeard + " is not " + messages);
    }

    /** Every listener freed so far is collected: none keeps a global reference. */
    public static void freedListenersAreCollected() throws InterruptedException {
        for (int k = 0; k < 100 && freedListeners.stream().anyMatch(w -> w.get() != null); k++) {
            System.gc();
            Thread.sleep(10);
        }
        for (WeakReference<VexilListener> w : freedListeners)
            expect(w.get() == null, "a freed listener is collected");
        freedListeners.clear();
    }

    /**
     * One thread frees a listener while another is in its notify, which frees another object: both end
     * within a second.
     */
    public static void freeWhileNotifying() throws Exception {
        VexilObject subject = new VexilObject("vxl.jtest");
        VexilObject other = new VexilObject("vxl.jtest");
        CountDownLatch inNotify = new CountDownLatch(1);
        CountDownLatch listenerFreed = new CountDownLatch(1);
        Hook h = new Hook((self, e) -> {
            inNotify.countDown();
            try {
                listenerFreed.await(300, TimeUnit.MILLISECONDS);
            } catch (InterruptedException x) {
                throw new RuntimeException(x);
            }
            other._free();
        });
        h._attach(subject.getRegisteredName());
        Thread notifier = daemon("notifier", () -> subject.send("tell", "go"));
        await(inNotify);
        Thread freer = daemon("freer", () -> {
            h._free();
            listenerFreed.countDown();
        });
        join(freer);
        join(notifier);
        expect(!h.isValid() && !other.isValid(), "both freed");
        freedListeners.add(new WeakReference<>(h));
        subject._free();
    }

    /** Two threads attaching one fresh listener at once leave one global reference. */
    public static void attachFromTwoThreads() throws Exception {
        VexilListener[] listeners = new VexilListener[5000];
        for (int k = 0; k < listeners.length; k++)
            listeners[k] = new VexilListener();
        // Both threads wait at the start of each round, so that their calls
        // overlap; they yield while waiting, so a loaded machine still runs
        // the other one.
        AtomicInteger arrived = new AtomicInteger();
        Thread[] threads = new Thread[2];
        for (int t = 0; t < 2; t++) {
            String name = "jh_race_" + t;
            threads[t] = daemon("attacher", () -> {
                for (int k = 0; k < listeners.length; k++) {
                    arrived.incrementAndGet();
                    while (arrived.get() < 2 * (k + 1))
                        Thread.yield();
                    listeners[k]._attach(name);
                }
            });
        }
        for (Thread t : threads)
            t.join(120000);
        for (Thread t : threads)
            expect(!t.isAlive(), "attached");
        for (VexilListener l : listeners) {
            l._free();
            freedListeners.add(new WeakReference<>(l));
        }
    }

    /** Attributes users may not write or read are refused, whatever the host would allow. */
    public static void userFlags() {
        VexilMatrix m = new VexilMatrix(4, "char", new int[] {2, 2});
        int size = m.getAttrInt("size");
        expect(size >= 16, "size " + size);
        expect(!m.setAttr("size", 100000000) && m.getAttrInt("size") == size, "size is not the users' to set");
        int[] stride = m.getAttrIntArray("dimstride");
        expect(!m.setAttr("dimstride", new int[] {4, 1000000}), "dimstride is not the users' to set");
        expect(Arrays.equals(m.getAttrIntArray("dimstride"), stride), "dimstride kept");
        m.send("clear", (Atom[]) null);
        expect(m.setAttr("dim", new int[] {3, 3}) && m.getAttrInt("size") >= 36, "dim is the users'");
        m._free();

        VexilObject o = new VexilObject("vxl.jtest");
        expect(!o.setAttr("hidden", 5) && !o.setAttr("hidden", new Atom[] {Atom.newAtom(5)}), "hidden, set");
        expect(o.getAttr("hidden") == null && o.getAttrInt("hidden") == 0, "hidden, read");
        expect(o.getAttrIntArray("hidden") == null && o.getAttrString("hidden") == null, "hidden, read");
        o._free();
    }

    /** An object of a copied host class ("vxl.linklist") is taken by the natives and _free frees it. */
    public static void copiedHostClass(VexilObject l) {
        expect(l.isValid(), "made");
        expect("linklist".equals(l.getVexilClass()), "class " + l.getVexilClass());
        expect(l.understands("append") && l.getRegisteredName() != null, "taken by the natives");
        l._free();
        expect(!l.isValid() && l.getVexilClass() == null, "freed");
    }
}
