package vexil;

import qor.Atom;

/** One notification of a followed object: its name, the message and its arguments. */
public class VexilEvent {
    private final String subject;
    private final String message;
    private final Atom[] args;

    public VexilEvent(String subject, String message, Atom[] args) {
        this.subject = subject;
        this.message = message;
        this.args = args;
    }

    public String getSubjectName() {
        return subject;
    }

    public String getMessage() {
        return message;
    }

    /** The arguments (never null). */
    public Atom[] getArgs() {
        return args == null ? new Atom[0] : args;
    }
}
