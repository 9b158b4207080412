package vexil;

/** Follows the library object registered under a name; each of its notifications reaches notify. */
public class VexilListener extends VexilObject {
    public VexilListener() {
        super("vxl.listener");
    }

    /** Called with each notification; does nothing unless overridden. */
    public void notify(VexilEvent e) {
    }
}
