// LeakSanitizer's suppressions for the test binaries that link this file:
// what libraries outside ours keep on purpose is not a leak of the binary's.
// Mesa's software driver keeps about 1 MB of every multisampled context it
// made past the context's end, unreachable (an antialiased window's context
// is one). The Java VM keeps what it allocates until the process ends, and
// so do the inflaters of the jars it reads: suppressed only in a binary that
// starts the VM, since zlib also runs under our own PNG code.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
#ifdef VEXIL_SUPPRESS_JVM_LEAKS
           "leak:libjvm.so\nleak:libzip.so\nleak:libz.so\n"
#endif
        ;
}
