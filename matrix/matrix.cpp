// The matrix class: registration, the information record, storage and the
// messages that read and replace the record and the data.
#include "matrix/frommatrix.hpp"
#include "matrix/matrix.hpp"
#include "matrix/matrix_image.hpp"
#include "matrix/matrix_ops.hpp"
#include "vexil/error.h"
#include "vexil/memory.h"
#include "vexil/object.h"
#include "vexil/symbols.h"

#include <algorithm>
#include <cstddef>

namespace vxl {

float char_to_float32[256];
double char_to_float64[256];

bool sound_record(vxl_matrix_info &i)
{
    const element_ops *e = element_of(i.type);
    if (!e || i.planecount < 1 || i.planecount > VXL_MATRIX_MAX_PLANECOUNT || i.dimcount < 0 ||
        i.dimcount > VXL_MATRIX_MAX_DIMCOUNT || i.size < 1)
        return false;
    int64_t below = i.planecount * e->size; // bytes the dimension below spans
    int64_t last = below;                   // one past the last byte of the last cell
    for (int64_t k = 0; k < i.dimcount; ++k) {
        const int64_t n = i.dim[k], stride = i.dimstride[k];
        if (n < 1 || n > i.size || stride < below || stride > i.size)
            return false;
        if (__builtin_mul_overflow(n - 1, stride, &below) || __builtin_add_overflow(last, below, &last) ||
            last > i.size)
            return false;
        below = n * stride;
    }
    for (int64_t k = i.dimcount; k < VXL_MATRIX_MAX_DIMCOUNT; ++k) {
        i.dim[k] = 1;
        i.dimstride[k] = 0;
    }
    return true;
}

namespace {

qor_class *matrix_class = nullptr;

constexpr uint64_t handle_flag = VXL_MATRIX_DATA_HANDLE;
constexpr uint64_t reference_flag = VXL_MATRIX_DATA_REFERENCE;
constexpr uint64_t tight_flag = VXL_MATRIX_DATA_PACK_TIGHT;
constexpr uint64_t keep_flags_flag = VXL_MATRIX_DATA_FLAGS_USE;
constexpr int64_t max_dims = VXL_MATRIX_MAX_DIMCOUNT;
constexpr int64_t max_planes = VXL_MATRIX_MAX_PLANECOUNT;

matrix *as_matrix(void *o)
{
    return static_cast<matrix *>(o);
}

void notify(matrix *m, qor_symbol *what)
{
    vxl_object_notify(m, what, nullptr);
}

// The wrapper acting on matrices on this thread (reported_by), or null.
thread_local void *reporter = nullptr;

// A line of the storage build, the matrix's or the wrapper's acting on it.
void report(matrix *m, bool error, const char *text)
{
    auto *line = error ? vxl_object_error : vxl_object_post;
    if (reporter)
        line(reporter, "vxl.matrix: %s", text);
    else
        line(m, "%s", text);
}

// Every loop over the dimensions trusts dimcount, so no record enters a
// matrix with one outside 0 to 32.
void clamp_dimcount(vxl_matrix_info &i)
{
    i.dimcount = std::clamp<int64_t>(i.dimcount, 0, max_dims);
}

void raise_extents(vxl_matrix_info &i)
{
    for (int64_t &d : i.dim)
        d = std::max<int64_t>(d, 1);
}

void free_owned(matrix *m)
{
    if (m->owned && m->owned_size)
        vxl_freebytes(m->owned, long(m->owned_size));
    m->owned = nullptr;
    m->owned_size = 0;
}

void free_handle(matrix *m)
{
    if (m->handle)
        vxl_handle_free(m->handle);
    m->handle = nullptr;
}

// Whatever the flags say now: what the matrix holds is what it frees.
void release_storage(matrix *m)
{
    m->data = nullptr;
    free_handle(m);
    free_owned(m);
}

bool handle_locked(qor_handle h)
{
    long state = vxl_handle_lock(h, 1);
    vxl_handle_lock(h, state);
    return state != 0;
}

// The strides of the record and the bytes its data takes, or -1 when they
// pass the limit. Every product is checked, so huge extents cannot wrap into
// a small block.
int64_t layout(vxl_matrix_info &i, int64_t element_size)
{
    int64_t step = i.planecount * element_size;
    for (int64_t d = 0; d < i.dimcount; ++d) {
        i.dimstride[d] = step;
        int64_t bytes;
        if (__builtin_mul_overflow(i.dim[d], step, &bytes) || bytes > VXL_MATRIX_MAX_BYTES)
            return -1;
        if (d == 0 && !(i.flags & tight_flag))
            bytes = (bytes + 15) & ~int64_t(15);
        step = bytes;
    }
    for (int64_t d = i.dimcount; d < max_dims; ++d) {
        i.dim[d] = 1;
        i.dimstride[d] = 0;
    }
    return step;
}

// Lays a referenced record out with the strides of its type, plane count
// and extents (an unknown type as "char"), brought into the data model
// without a warning, as nothing is allocated for it; answers the bytes the
// cells span, or -1 past the limit.
int64_t referenced_layout(vxl_matrix_info &i)
{
    const element_ops *e = element_of(i.type);
    clamp_dimcount(i);
    i.planecount = std::clamp<int64_t>(i.planecount, 1, max_planes);
    raise_extents(i);
    return layout(i, e ? e->size : 1);
}

vxl_err build_failed(matrix *m, bool post)
{
    if (post)
        report(m, true, "could not allocate matrix");
    m->info.size = 0;
    notify(m, _vxl_sym_modified);
    return VXL_ERR_OUT_OF_MEM;
}

vxl_err rebuild(matrix *m)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info &i = m->info;
    notify(m, _vxl_sym_rebuilding);
    m->data = nullptr;
    const element_ops *e = element_of(i.type);
    if (!e) {
        report(m, false, "warning: attempting to allocate matrix with unknown type");
        i.type = _vxl_sym_char;
        e = element_of(i.type);
    }
    if (i.flags & reference_flag) {
        // Fills and copies trust the record to stay within the owner's
        // block: a record that does not say where the cells lie takes the
        // strides of its layout and claims the bytes they span.
        if (!sound_record(i)) {
            const int64_t total = referenced_layout(i);
            if (total < 0)
                return build_failed(m, true);
            i.size = total;
        }
        notify(m, _vxl_sym_modified);
        return VXL_ERR_NONE;
    }
    if (i.planecount > max_planes)
        report(m, false, "warning: attempting to allocate matrix with more than 32 planes");
    else if (i.planecount < 1)
        report(m, false, "warning: attempting to allocate matrix with less than 1 plane");
    i.planecount = std::clamp<int64_t>(i.planecount, 1, max_planes);
    raise_extents(i);
    int64_t total = layout(i, e->size);
    if (total < 0) {
        release_storage(m);
        return build_failed(m, true);
    }
    if (i.flags & handle_flag) {
        free_owned(m);
        if (m->handle ? vxl_handle_size_set(m->handle, long(total)) != VXL_ERR_NONE
                      : !(m->handle = vxl_handle_new(long(total))))
            return build_failed(m, false);
        if (handle_locked(m->handle))
            m->data = *m->handle;
    } else {
        free_handle(m);
        free_owned(m);
        auto *block = static_cast<char *>(vxl_getbytes(long(total + 16)));
        if (!block)
            return build_failed(m, true);
        m->owned = block;
        m->owned_size = total + 16;
        m->data = block + ((16 - reinterpret_cast<uintptr_t>(block) % 16) % 16);
    }
    i.size = total;
    notify(m, _vxl_sym_modified);
    matrix_clear(m, _vxl_sym_clear, 0, nullptr);
    return VXL_ERR_NONE;
}

// A new type, plane count or extents, with storage built for them. The
// owner's block is never reallocated, so a matrix of referenced data takes
// only a layout that the block, its `size` bytes, holds: with the strides of
// that layout and the size still the block's. Any other is refused and the
// matrix stays as it was.
vxl_err relayout(matrix *m, vxl_matrix_info next)
{
    if (next.flags & reference_flag) {
        const int64_t total = referenced_layout(next);
        if (total < 0 || total > m->info.size)
            return VXL_ERR_OUT_OF_BOUNDS;
        next.size = m->info.size;
    }
    m->info = next;
    return rebuild(m);
}

// The apply of "setinfo": type, plane count and extents, rebuilding when
// they differ or when the caller changed how the data is stored.
vxl_err apply(matrix *m, const vxl_matrix_info *rec, bool force)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (!rec) {
        vxl_matrix_info_default(&m->info);
        return rebuild(m);
    }
    const vxl_matrix_info &i = m->info;
    const int64_t dimcount = std::clamp<int64_t>(rec->dimcount, 0, max_dims);
    // A matrix left without data by a failed build gets storage again.
    force = force || (i.size == 0 && !(i.flags & reference_flag));
    bool same = !force && rec->type == i.type && rec->planecount == i.planecount && dimcount == i.dimcount &&
                std::equal(rec->dim, rec->dim + dimcount, i.dim);
    if (same)
        return VXL_ERR_NONE;
    vxl_matrix_info next = i;
    next.type = rec->type;
    next.planecount = rec->planecount;
    next.dimcount = dimcount;
    for (int64_t d = 0; d < dimcount; ++d)
        next.dim[d] = std::max<int64_t>(rec->dim[d], 1);
    return relayout(m, next);
}

// ---- messages ----

vxl_err setinfo(matrix *m, const vxl_matrix_info *rec)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    vxl_err e = apply(m, rec, false);
    notify(m, _vxl_sym_setinfo);
    return e;
}

vxl_err setinfo_ex(matrix *m, const vxl_matrix_info *rec)
{
    if (!m || !rec)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info &i = m->info;
    if (rec->flags & reference_flag) {
        // Fills and copies trust the record to stay within the owner's block.
        vxl_matrix_info r = *rec;
        if (!sound_record(r))
            return VXL_ERR_INVALID_PTR;
        // Referenced data replaces what the matrix held: release it now.
        release_storage(m);
        i = r;
        notify(m, _vxl_sym_modified);
        return VXL_ERR_NONE;
    }
    bool force = false;
    if (i.flags & reference_flag) {
        release_storage(m);
        i.size = 0;
        force = true;
    } else {
        // A change of storage kind or packing must build storage of the new kind.
        force = ((i.flags ^ rec->flags) & (handle_flag | tight_flag)) != 0;
    }
    i.flags = rec->flags & ~reference_flag;
    vxl_err e = apply(m, rec, force);
    notify(m, _vxl_sym_setinfo);
    return e;
}

vxl_err getinfo(matrix *m, vxl_matrix_info *out)
{
    if (!m || !out)
        return VXL_ERR_INVALID_PTR;
    *out = m->info;
    return VXL_ERR_NONE;
}

vxl_err getdata(matrix *m, void **out)
{
    if (!m || !out)
        return VXL_ERR_INVALID_PTR;
    *out = m->data;
    return VXL_ERR_NONE;
}

// Referenced data is never owned. Sent to a matrix that holds its own data,
// that data is released first and the address is used without being owned.
vxl_err data(matrix *m, void *address)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (!(m->info.flags & reference_flag))
        release_storage(m);
    m->data = static_cast<char *>(address);
    return VXL_ERR_NONE;
}

// A block handed in: it must hold the matrix's layout from its first 16-byte
// aligned address on. A matrix of referenced data uses it without owning it.
vxl_err data16(matrix *m, void *block, long bytes)
{
    if (!m || !block || bytes < 0)
        return VXL_ERR_INVALID_PTR;
    const element_ops *e = element_of(m->info.type);
    if (!e)
        return VXL_ERR_INVALID_PTR;
    vxl_matrix_info i = m->info;
    raise_extents(i);
    int64_t total = layout(i, e->size);
    auto *start = static_cast<char *>(block);
    int64_t skip = int64_t((16 - reinterpret_cast<uintptr_t>(start) % 16) % 16);
    if (total < 0 || bytes - skip < total)
        return VXL_ERR_INVALID_PTR;
    bool referenced = m->info.flags & reference_flag;
    release_storage(m);
    if (!referenced) {
        m->owned = start;
        m->owned_size = bytes;
    }
    i.size = total;
    m->info = i;
    m->data = start + skip;
    return VXL_ERR_NONE;
}

vxl_err freedata(matrix *m)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    free_owned(m);
    m->data = nullptr;
    m->info.size = 0;
    return VXL_ERR_NONE;
}

void *newcopy(matrix *m)
{
    if (!m)
        return nullptr;
    vxl_matrix_info i;
    {
        data_lock lock(m);
        i = m->info;
    }
    auto *copy = as_matrix(vxl_object_alloc(matrix_class));
    if (!copy)
        return nullptr;
    copy->info = i;
    if (rebuild(copy) != VXL_ERR_NONE) {
        vxl_object_free(copy);
        return nullptr;
    }
    return copy;
}

void *getindex(matrix *m, intptr_t index)
{
    return index == 0 ? m : nullptr;
}

// ---- attribute setters ----

vxl_err set_type(matrix *m, void *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    if (argc < 1 || !argv)
        return VXL_ERR_NONE;
    qor_symbol *type = vxl_atom_getsym(argv);
    if (type == m->info.type)
        return VXL_ERR_NONE;
    vxl_matrix_info next = m->info;
    next.type = type;
    return relayout(m, next);
}

vxl_err set_dim(matrix *m, void *, long argc, qor_atom *argv)
{
    if (!m)
        return VXL_ERR_INVALID_PTR;
    const int64_t count = argv ? std::clamp<int64_t>(argc, 0, max_dims) : 0;
    int64_t dim[max_dims];
    std::fill(std::begin(dim), std::end(dim), 1);
    for (int64_t d = 0; d < count; ++d)
        dim[d] = std::max<int64_t>(vxl_atom_getlong(argv + d), 1);
    if (count == m->info.dimcount && std::equal(dim, dim + count, m->info.dim))
        return VXL_ERR_NONE;
    vxl_matrix_info next = m->info;
    next.dimcount = count;
    std::copy(std::begin(dim), std::end(dim), next.dim);
    return relayout(m, next);
}

vxl_err set_planecount(matrix *m, void *, long argc, qor_atom *argv)
{
    if (!m || argc < 1 || !argv)
        return VXL_ERR_INVALID_PTR;
    int64_t planes = std::clamp<int64_t>(vxl_atom_getlong(argv), 1, max_planes);
    if (planes == m->info.planecount)
        return VXL_ERR_NONE;
    vxl_matrix_info next = m->info;
    next.planecount = planes;
    return relayout(m, next);
}

// ---- typed forms ----

// Plane count, type and extents from atoms, as typed "new" reads them.
void read_layout(vxl_matrix_info &i, long argc, const qor_atom *argv)
{
    if (argc >= 1)
        i.planecount = std::clamp<int64_t>(vxl_atom_getlong(argv), 1, max_planes);
    if (argc >= 2)
        i.type = vxl_atom_getsym(argv + 1);
    if (argc >= 3) {
        i.dimcount = std::min<int64_t>(argc - 2, max_dims);
        for (int64_t d = 0; d < i.dimcount; ++d)
            i.dim[d] = vxl_atom_getlong(argv + 2 + d);
    }
}

// A matrix given by object atom or registered name; pointers from atoms are
// checked before a message is sent to them.
matrix *matrix_of(void *o)
{
    return o && object_islive(o) && vxl_object_method(o, _vxl_sym_class_vxl_matrix) ? as_matrix(o) : nullptr;
}

// The record's type, extents and plane count, which rebuild the storage when
// set; its strides and size, which only the storage sets.
constexpr size_t info_at = offsetof(matrix, info);
const attr_row attrs[] = {
    {.name = "type",
     .type = &_vxl_sym_symbol,
     .flags = attr_deferred,
     .offset = info_at + offsetof(vxl_matrix_info, type),
     .set = QOR_METHOD(set_type),
     .ui = {.label = "Type", .style = "enum", .enumvals = type_words}},
    {.name = "dim",
     .type = &_vxl_sym_long,
     .flags = attr_deferred,
     .offset = info_at + offsetof(vxl_matrix_info, dim),
     .size = max_dims,
     .count_offset = info_at + offsetof(vxl_matrix_info, dimcount),
     .set = QOR_METHOD(set_dim),
     .ui = {.label = "Dim"}},
    {.name = "planecount",
     .type = &_vxl_sym_long,
     .flags = attr_deferred,
     .offset = info_at + offsetof(vxl_matrix_info, planecount),
     .set = QOR_METHOD(set_planecount),
     .ui = {.label = "Planecount"}},
    {.name = "dimstride",
     .type = &_vxl_sym_long,
     .flags = attr_get_deferred | attr_user_read_only,
     .offset = info_at + offsetof(vxl_matrix_info, dimstride),
     .size = max_dims,
     .count_offset = info_at + offsetof(vxl_matrix_info, dimcount)},
    {"size", &_vxl_sym_long, attr_get_deferred | attr_user_read_only,
     info_at + offsetof(vxl_matrix_info, size)},
    {"flags", &_vxl_sym_long, attr_user_hidden, info_at + offsetof(vxl_matrix_info, flags)},
};

const method_row record_messages[] = {
    {"class_vxl_matrix", QOR_METHOD(vxl_method_true)},
    {"getindex", QOR_METHOD(getindex)},
    {"register", QOR_METHOD(vxl_object_register)},
    {"newcopy", QOR_METHOD(newcopy)},
    {"setinfo", QOR_METHOD(setinfo)},
    {"setinfo_ex", QOR_METHOD(setinfo_ex)},
    {"getinfo", QOR_METHOD(getinfo)},
    {"getdata", QOR_METHOD(getdata)},
    {"data", QOR_METHOD(data)},
    {"data16", QOR_METHOD(data16)},
    {"freedata", QOR_METHOD(freedata)},
    {"lock", QOR_METHOD(matrix_lock)},
    {"is_valid", QOR_METHOD(vxl_method_true)},
};

// Added last: the typed forms of "new", "setinfo" and "getcell".
const method_row typed_forms[] = {
    {"new", QOR_METHOD(vxl_matrix_new_typed), QOR_A_GIMME, method_typed_wrapper},
    {"setinfo", QOR_METHOD(vxl_matrix_setinfo_typed), QOR_A_GIMME, method_typed_wrapper},
    {"getcell", QOR_METHOD(vxl_matrix_getcell_typed), QOR_A_GIMMEBACK, method_typed_wrapper},
};

} // namespace

long matrix_lock(matrix *m, long state)
{
    if (!m || !(m->info.flags & handle_flag) || !m->handle)
        return 0;
    long previous = vxl_handle_lock(m->handle, state);
    // A handle whose storage could not be built holds no data of the layout.
    m->data = state && m->info.size > 0 ? *m->handle : nullptr;
    return previous;
}

reported_by::reported_by(void *wrapper) : previous_(reporter)
{
    reporter = wrapper;
}

reported_by::~reported_by()
{
    reporter = previous_;
}

data_lock::data_lock(matrix *m) : m_(m), previous_(matrix_lock(m, 1)) {}

data_lock::~data_lock()
{
    matrix_lock(m_, previous_);
}

} // namespace vxl

using namespace vxl;

extern "C" {

VXL_API void *vxl_matrix_new(const vxl_matrix_info *info)
{
    initialize();
    auto *m = as_matrix(vxl_object_alloc(matrix_class));
    if (!m)
        return nullptr;
    if (info) {
        m->info = *info;
        m->info.flags &= (info->flags & keep_flags_flag) ? ~keep_flags_flag
                                                        : ~(keep_flags_flag | reference_flag | handle_flag);
        clamp_dimcount(m->info);
    } else {
        vxl_matrix_info_default(&m->info);
    }
    if (rebuild(m) != VXL_ERR_NONE) {
        vxl_object_free(m);
        return nullptr;
    }
    return m;
}

VXL_API vxl_err vxl_matrix_free(void *matrix)
{
    if (!matrix)
        return VXL_ERR_INVALID_PTR;
    release_storage(as_matrix(matrix));
    return VXL_ERR_NONE;
}

VXL_API const vxl_matrix_info *vxl_matrix_record_in_place(void *matrix, char **data)
{
    // Only an object whose "getinfo" and "getdata" are the class's own: the
    // messages of any other are its to answer.
    const auto *ob = static_cast<const qor_object *>(matrix);
    if (!data || !matrix_class || object_class(matrix) != matrix_class || ob->o_ext)
        return nullptr;
    *data = as_matrix(matrix)->data;
    return &as_matrix(matrix)->info;
}

VXL_API vxl_err vxl_matrix_info_default(vxl_matrix_info *info)
{
    if (!info)
        return VXL_ERR_INVALID_PTR;
    initialize(); // the type symbols may be asked for before anything else started the library
    *info = vxl_matrix_info{};
    info->type = _vxl_sym_char;
    info->dimcount = 2;
    std::fill(std::begin(info->dim), std::end(info->dim), 1);
    info->planecount = 4;
    return VXL_ERR_NONE;
}

VXL_API long vxl_matrix_info_typesize(const vxl_matrix_info *info)
{
    if (!info)
        return 0;
    initialize();
    return info->type == _vxl_sym_char ? 1 : info->type == _vxl_sym_float64 ? 8 : 4;
}

VXL_API vxl_err vxl_matrix_dosetinfo(void *matrix, const vxl_matrix_info *info)
{
    return apply(as_matrix(matrix), info, false);
}

VXL_API vxl_err vxl_matrix_rebuild(void *matrix)
{
    return rebuild(as_matrix(matrix));
}

VXL_API void *vxl_matrix_new_typed(void *, qor_symbol *, long argc, qor_atom *argv)
{
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    if (argv)
        read_layout(i, argc, argv);
    return vxl_matrix_new(&i);
}

VXL_API vxl_err vxl_matrix_setinfo_typed(void *matrix, qor_symbol *, long argc, qor_atom *argv)
{
    auto *m = as_matrix(matrix);
    if (!m)
        return VXL_ERR_NONE;
    vxl_matrix_info i;
    vxl_matrix_info_default(&i);
    vxl::matrix *source = nullptr;
    if (argc < 1 || !argv)
        source = m;
    else if (argv[0].a_type == QOR_A_OBJ)
        source = matrix_of(vxl_atom_getobj(argv));
    else if (argc == 1 && argv[0].a_type == QOR_A_SYM)
        source = matrix_of(vxl_object_findregistered(vxl_atom_getsym(argv)));
    if (source) {
        vxl_object_method(source, _vxl_sym_getinfo, &i);
    } else {
        i = m->info;
        read_layout(i, argc, argv);
    }
    setinfo(m, &i);
    return VXL_ERR_NONE;
}

VXL_API long vxl_matrix_init(void)
{
    matrix_class = make_class({"vxl_matrix", QOR_METHOD(vxl_matrix_new), QOR_METHOD(vxl_matrix_free),
                               sizeof(vxl::matrix), QOR_A_CANT, record_messages, attrs});
    if (!matrix_class)
        return 0;
    // "clear" to "setplane3d".
    add_cell_messages(matrix_class);
    // "frommatrix", "frommatrix_trunc".
    fm::add_copy_messages(matrix_class);
    // Operations by message ("op", "exprfill", "vxl_gl_texture") and image
    // exchange ("export_image_surface", "get_image_surface",
    // "from_image_surface", "importmovie_as_surface") follow here, in that order.
    add_operation_messages(matrix_class);
    add_image_messages(matrix_class);
    add_methods(matrix_class, typed_forms);
    vxl_class_register(matrix_class);
    for (int c = 0; c < 256; ++c) {
        char_to_float64[c] = c / 255.0;
        char_to_float32[c] = float(char_to_float64[c]);
    }
    return 0;
}

} // extern "C"
