// LeakSanitizer: the Java VM keeps what it allocates until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libjvm.so\n";
}
