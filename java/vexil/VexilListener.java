package vexil;

/**
 * Follows the library object registered under a name: each of its notifications reaches notify,
 * on the thread that sent it. Subclasses override notify to handle them. The listener stays
 * reachable until freed with _free or freePeer.
 */
public class VexilListener extends VexilObject {
    public VexilListener() {
        super("vxl.listener");
    }

    /** Follows the object of that name (polling until there is one); null follows nothing. */
    public native void _attach(String subjectName);

    /** Called with each notification; does nothing unless overridden. */
    public void notify(VexilEvent e) {
    }
}
