/* Starts the host and the library, defines a small class, makes objects by
   name, sends them messages, follows one by name and prints what happened. */
#include "vexil/vexil.h"

#include <stdio.h>

/* Runs one fixed script in main against two small classes and prints each step. A lamp holds a
   level that "dim" messages lower, and each change is announced under the name the lamp is
   registered with, which is how the attached watcher hears of it without holding a pointer to the
   lamp. The classes must be registered before objects are made by name. The last part fills a
   matrix cell by cell and exports it as an image. */
typedef struct lamp {
    qor_object ob;
    long level;
} lamp;

typedef struct watcher {
    qor_object ob;
} watcher;

static qor_class *lamp_class, *watcher_class;

static void *lamp_new(long level)
{
    lamp *x = vxl_object_alloc(lamp_class);
    if (x)
        x->level = level;
    return x;
}

/* Without an argument the level drops by 1. From level 2, "dim 1" leaves 1 and "dim 2" then leaves
   -1, which is kept, announced and only afterwards reported as out of bounds. */
static void lamp_dim(lamp *x, qor_symbol *s, long argc, qor_atom *argv)
{
    (void)s;
    long by = argc > 0 ? (long)vxl_atom_getlong(argv) : 1;
    x->level -= by;
    printf("  lamp got \"dim %ld\": level is now %ld\n", by, x->level);
    /* Watchers get the address of the level, not a copy, so they read the value already lowered. */
    vxl_object_notify(x, gensym("dimmed"), &x->level);
    if (x->level < 0)
        vxl_error_code(x, VXL_ERR_OUT_OF_BOUNDS);
}

static void *watcher_new(void)
{
    return vxl_object_alloc(watcher_class);
}

static void watcher_notify(watcher *x, qor_symbol *name, qor_symbol *msg, void *sender, void *data)
{
    (void)x;
    (void)sender;
    /* Only "dimmed" is known to carry a long; for other messages, data is left unread. */
    if (msg == gensym("dimmed"))
        printf("  watcher heard \"%s\" from \"%s\" (level %ld)\n", msg->s_name, name->s_name, *(long *)data);
    else
        printf("  watcher heard \"%s\" from \"%s\"\n", msg->s_name, name->s_name);
}

int main(void)
{
    setvbuf(stdout, NULL, _IOLBF, 0); /* keep order with console lines on stderr */
    printf("defining classes \"lamp\" and \"watcher\"\n");
    lamp_class = vxl_class_new("lamp", QOR_METHOD(lamp_new), NULL, sizeof(lamp), QOR_A_CANT, 0);
    /* QOR_A_GIMME matches the symbol, count and atom array that lamp_dim takes. */
    vxl_class_addmethod(lamp_class, QOR_METHOD(lamp_dim), "dim", QOR_A_GIMME, 0);
    vxl_class_register(lamp_class);
    watcher_class = vxl_class_new("watcher", QOR_METHOD(watcher_new), NULL, sizeof(watcher), 0);
    vxl_class_addmethod(watcher_class, QOR_METHOD(watcher_notify), "notify", QOR_A_CANT, 0);
    vxl_class_register(watcher_class);

    printf("making a lamp at level 2, registered as \"hall\", and a watcher of \"hall\"\n");
    lamp *hall = vxl_object_new(gensym("lamp"), (void *)2);
    hall = vxl_object_register(hall, gensym("hall"));
    watcher *w = vxl_object_new(gensym("watcher"));
    vxl_object_attach(gensym("hall"), w);

    printf("sending \"dim 1\" and then \"dim 2\" as typed messages\n");
    qor_atom a;
    vxl_atom_setlong(&a, 1);
    vxl_object_method_typed(hall, gensym("dim"), 1, &a, NULL);
    vxl_atom_setlong(&a, 2);
    vxl_object_method_typed(hall, gensym("dim"), 1, &a, NULL);

    printf("a message the lamp does not know answers %s\n",
           vxl_object_method_typed(hall, gensym("shine"), 0, NULL, NULL) ? "an error" : "nothing");

    printf("a linked list made by class name holds both objects\n");
    qor_linklist *list = vxl_object_new(gensym("vxl_linklist"));
    vxl_linklist_append(list, hall);
    vxl_linklist_append(list, w);
    printf("  size %ld, first item is a \"%s\"\n", vxl_linklist_getsize(list),
           vxl_object_classname(vxl_linklist_getindex(list, 0))->s_name);
    /* The list goes but its items must stay alive, as both are used and freed further down. */
    vxl_linklist_chuck(list);

    vxl_rand_setseed(1);
    /* Separate declarators fix the order of the draws, which calls inside the printf arguments
       would not. */
    long r1 = vxl_rand(), r2 = vxl_rand(), r3 = vxl_rand();
    printf("three random numbers from seed 1: %ld %ld %ld\n", r1, r2, r3);

    printf("freeing the lamp tells its watcher\n");
    /* The lamp goes first, while the watcher still exists to be told. */
    vxl_object_free(hall);
    vxl_object_free(w);

    printf("computing a 160 x 120 matrix of colour and writing it as a PNG\n");
    vxl_matrix_info info;
    vxl_matrix_info_default(&info); /* "char", 4 planes: alpha, red, green, blue */
    info.dim[0] = 160;
    info.dim[1] = 120;
    void *m = vxl_matrix_new(&info);
    unsigned char *cells = NULL;
    /* Reads the info back from the matrix, because the loop addresses cells by its strides and not
       by an assumed packed layout. */
    vxl_object_method(m, _vxl_sym_getinfo, &info);
    vxl_object_method(m, _vxl_sym_getdata, &cells);
    for (long y = 0; y < 120; y++)
        for (long x = 0; x < 160; x++) {
            unsigned char *c = cells + y * info.dimstride[1] + x * info.dimstride[0];
            long dx = x - 80, dy = y - 60;
            c[0] = 255;
            /* Scales 0..159 to 0..255 in whole numbers: x = 80 gives 20400 / 159 = 128. */
            c[1] = (unsigned char)(x * 255 / 159);
            c[2] = (unsigned char)(y * 255 / 119);
            /* Blue is full inside a circle of radius 45 around (80, 60); at x = 125, y = 60 the
               sum equals 2025, so that cell already gets 60. */
            c[3] = dx * dx + dy * dy < 45 * 45 ? 255 : 60;
        }
    char png[QOR_MAX_PATH_CHARS];
    path_topotentialname(path_tempfolder(), "vexil_first_steps.png", png, 0);
    qor_atom args[2];
    vxl_atom_setsym(&args[0], gensym(png));
    vxl_atom_setsym(&args[1], gensym("png"));
    /* Zero means success here, and the 2 is the number of atoms in args. */
    if (!vxl_object_method(m, gensym("export_image_surface"), (void *)2, args))
        printf("  wrote %s\n", png);
    vxl_object_free(m);
    terminate();
    printf("done\n");
    return 0;
}
