// LeakSanitizer: the Java VM keeps what it allocates until the process ends,
// and so do the inflaters of the jars it reads.
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libjvm.so\nleak:libzip.so\nleak:libz.so\n";
}
