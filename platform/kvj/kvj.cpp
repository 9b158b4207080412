// The host's Java bridge object: starts the process's one Java VM on first
// use and loads the classes it is made with.
#include "kvj.h"

#include <jni.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct kvj {
    qor_object ob;
};

qor_class *kvj_class = nullptr;
std::atomic<long> made{0}, freed{0};

std::mutex vm_lock;
JavaVM *vm = nullptr; // guarded by vm_lock; never destroyed

// A thread that kvj attached to the VM is detached when it ends.
struct detacher {
    JavaVM *vm = nullptr;
    ~detacher()
    {
        if (vm)
            vm->DetachCurrentThread();
    }
};
thread_local detacher attached_here;

JNIEnv *env_of(JavaVM *jvm)
{
    JNIEnv *env = nullptr;
    if (jvm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_2) == JNI_OK)
        return env;
    if (jvm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
        return nullptr;
    attached_here.vm = jvm;
    return env;
}

qor_symbol *vm_symbol()
{
    static qor_symbol *s = gensym("_#QOR_JAVA_VM#_");
    return s;
}

// The full name of a file on the search path; empty when it is not there.
std::string locate(const char *file)
{
    char name[QOR_MAX_FILENAME_CHARS];
    snprintf(name, sizeof name, "%s", file);
    short path = 0;
    qor_fourcc type = 0;
    char full[QOR_MAX_PATH_CHARS];
    if (locatefile_extended(name, &path, &type, nullptr, 0) != 0 || path_topathname(path, name, full) != 0)
        return {};
    return full;
}

// The symbols of a preference, in order; other atoms are skipped.
std::vector<std::string> preference_words(const char *pref)
{
    long count = 0;
    qor_atom *atoms = nullptr;
    std::vector<std::string> words;
    if (preferences_getatoms(gensym(pref), &count, &atoms) == QOR_ERR_NONE)
        for (long i = 0; i < count; ++i)
            if (qor_symbol *s = atom_getsym(&atoms[i]))
                words.emplace_back(s->s_name);
    sysmem_freeptr(atoms);
    return words;
}

// Starts the VM, or finds the one this process already runs; null, with a
// console error, when neither works.
JavaVM *start_vm(void *x)
{
    std::lock_guard<std::mutex> guard(vm_lock);
    if (vm)
        return vm;
    jsize existing = 0;
    if (JNI_GetCreatedJavaVMs(&vm, 1, &existing) == JNI_OK && existing > 0)
        return vm;
    vm = nullptr;
    std::string qor_jar = locate("qor.jar");
    if (qor_jar.empty()) {
        object_error(x, "kvj: could not find qor.jar");
        return nullptr;
    }
    std::string classpath = "-Djava.class.path=";
    std::string vexil_jar = locate("vexil.jar");
    if (!vexil_jar.empty())
        classpath += vexil_jar + ":";
    classpath += qor_jar;
    for (const std::string &entry : preference_words("kvj_classpath"))
        classpath += ":" + entry;
    std::vector<std::string> texts{classpath};
    for (std::string &option : preference_words("kvj_vmoptions"))
        texts.push_back(std::move(option));
    std::vector<JavaVMOption> options(texts.size());
    for (size_t i = 0; i < texts.size(); ++i)
        options[i] = {texts[i].data(), nullptr};
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_1_8;
    args.nOptions = jint(options.size());
    args.options = options.data();
    args.ignoreUnrecognized = JNI_FALSE;
    JNIEnv *env = nullptr;
    jint err = JNI_CreateJavaVM(&vm, reinterpret_cast<void **>(&env), &args);
    if (err != JNI_OK) {
        vm = nullptr;
        object_error(x, "kvj: could not start the Java VM (%d)", int(err));
        return nullptr;
    }
    attached_here.vm = vm; // starting attached this thread
    return vm;
}

// Loads the class of the dotted name; a console error when it is missing.
void load_class(void *x, JavaVM *jvm, qor_symbol *dotted)
{
    JNIEnv *env = env_of(jvm);
    if (!env)
        return;
    std::string name = dotted->s_name;
    for (char &c : name)
        if (c == '.')
            c = '/';
    jclass c = env->FindClass(name.c_str());
    if (env->ExceptionCheck())
        env->ExceptionClear();
    if (!c) {
        object_error(x, "kvj: could not load class %s", dotted->s_name);
        return;
    }
    env->DeleteLocalRef(c);
}

void *kvj_new(qor_symbol *, long argc, qor_atom *argv)
{
    auto *x = static_cast<kvj *>(object_alloc(kvj_class));
    if (!x)
        return nullptr;
    made.fetch_add(1);
    if (JavaVM *jvm = start_vm(x)) {
        vm_symbol()->s_thing = jvm;
        if (qor_symbol *s = argc > 0 ? atom_getsym(&argv[0]) : nullptr)
            load_class(x, jvm, s);
    }
    return x;
}

void kvj_free(kvj *)
{
    freed.fetch_add(1);
}

void load()
{
    kvj_class = class_new("kvj", QOR_METHOD(kvj_new), QOR_METHOD(kvj_free), sizeof(kvj), nullptr,
                          QOR_A_GIMME, 0);
    if (kvj_class)
        class_register(gensym("box"), kvj_class);
}

} // namespace

extern "C" {

KVJ_API qor_err kvj_setup(void)
{
    return qor_factory_add(gensym("kvj"), load);
}

KVJ_API void kvj_counts(long *made_out, long *freed_out)
{
    if (made_out)
        *made_out = made.load();
    if (freed_out)
        *freed_out = freed.load();
}

} // extern "C"
