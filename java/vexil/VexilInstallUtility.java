package vexil;

/** Loaded by the host's Java bridge object only to make the host start its VM. */
public final class VexilInstallUtility {
    private VexilInstallUtility() {
    }
}
