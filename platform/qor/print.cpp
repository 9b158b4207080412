// The host's box "print": every message that reaches its inlet becomes one
// line on the process's standard output.
#include "internal.hpp"

namespace {

qor_class *print_class = nullptr;

void *print_new(qor_symbol *, long argc, qor_atom *)
{
    if (argc > 0) {
        object_error(nullptr, "print: takes no arguments");
        return nullptr;
    }
    return object_alloc(print_class);
}

void print_anything(void *, qor_symbol *s, long argc, qor_atom *argv)
{
    long size = 0;
    char *text = nullptr;
    if (atom_gettext(argc, argv, &size, &text, 0) != QOR_ERR_NONE)
        return;
    cpost("print: %s%s%s\n", s->s_name, argc > 0 ? " " : "", text);
    sysmem_freeptr(text);
}

} // namespace

namespace qor {

void print_setup()
{
    char gimme[] = {QOR_A_GIMME, 0};
    print_class = make_class_record("print", QOR_METHOD(print_new), nullptr, sizeof(qor_object), gimme);
    class_addmethod(print_class, QOR_METHOD(print_anything), "anything", QOR_A_GIMME, 0);
    register_class(gensym("box"), print_class);
}

} // namespace qor
