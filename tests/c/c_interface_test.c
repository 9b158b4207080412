/* The public headers are plain C: a plug-in written in C includes them and
   makes, calls and frees library objects. */
#include "vexil/vexil.h"

#include <stdio.h>
#include <string.h>

static int failures = 0;

#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #cond);                             \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

typedef struct counter {
    qor_object ob;
    long count;
} counter;

static qor_class *counter_class;

static void *counter_new(void)
{
    return vxl_object_alloc(counter_class);
}

static long counter_bump(counter *x, long by)
{
    return x->count += by;
}

int main(void)
{
    counter_class = vxl_class_new("c_counter", QOR_METHOD(counter_new), NULL, sizeof(counter), 0);
    CHECK(counter_class != NULL);
    CHECK(vxl_class_addmethod(counter_class, QOR_METHOD(counter_bump), "bump", QOR_A_CANT, 0) == 0);
    CHECK(vxl_class_register(counter_class) == 0);

    counter *x = vxl_object_new(gensym("c_counter"));
    CHECK(x != NULL);
    vxl_object_method(x, gensym("bump"), (void *)2);
    CHECK((long)(intptr_t)vxl_object_method(x, gensym("bump"), (void *)3) == 5);
    CHECK(vxl_object_method(x, gensym("class_vexil")) == (void *)1);
    CHECK(vxl_object_register(x, gensym("c_counter_1")) == x);
    CHECK(vxl_object_findregistered(gensym("c_counter_1")) == x);
    CHECK(strcmp(vxl_object_classname(x)->s_name, "c_counter") == 0);

    void *list = vxl_object_new(gensym("vxl_linklist"));
    CHECK(list != NULL);
    vxl_linklist_append(list, x);
    CHECK(vxl_linklist_getsize(list) == 1);
    vxl_linklist_chuck(list);

    CHECK(vxl_object_free(x) == 0);
    CHECK(vxl_object_findregistered(gensym("c_counter_1")) == NULL);

    vxl_gl_pixelformat *pf = vxl_gl_pixelformat_new();
    CHECK(pf != NULL && pf->colorsize == 32 && pf->depthsize == -1);
    vxl_gl_pixelformat_free(pf);
    CHECK(vxl_gl_get_blend_mode(11) == 0);
    CHECK(vxl_gl_get_context() == NULL);
    if (failures)
        return 1;
    printf("1 passed, 0 failed\n");
    return 0;
}
