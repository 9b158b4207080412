// Memory blocks, handles and the memory-debug registry.
#include "vexil/memory.h"
#include "vexil/error.h"

#include <atomic>
#include <mutex>

long _vxl_memreg = 0;

namespace {

// Pools: blocks of vxl_getbytes and of vxl_newptr.
constexpr long pool_bytes = 0, pool_ptr = 1;

struct registry_entry {
    void *block;
    long size;
    long pool;
};

// Worker threads allocate while the level is on, so the table takes a lock.
std::mutex registry_mutex;
qor_hashtab *registry = nullptr;

long memdebug_level()
{
    return std::atomic_ref<long>(_vxl_memreg).load(std::memory_order_relaxed);
}

qor_symbol *key_of(void *block) { return static_cast<qor_symbol *>(block); }

qor_hashtab *registry_table()
{
    if (!registry)
        registry = hashtab_new(997);
    return registry;
}

// Takes the block's entry out of the table; null when there is none.
registry_entry *registry_take(qor_hashtab *table, void *block)
{
    void *value = nullptr;
    if (hashtab_lookup(table, key_of(block), &value) != QOR_ERR_NONE || !value)
        return nullptr;
    hashtab_chuckkey(table, key_of(block));
    return static_cast<registry_entry *>(value);
}

// A null block prints as 0, not as the C library's "(nil)".
void report(const char *call, const void *block, long size, long pool, const char *finding)
{
    if (block)
        vxl_cpost("%s ptr=%p size=%ld pool=%ld (%s)", call, block, size, pool, finding);
    else
        vxl_cpost("%s ptr=0 size=%ld pool=%ld (%s)", call, size, pool, finding);
}

// Lines are printed after the lock is released, so a console sink that
// allocates cannot deadlock on the registry.
void memory_register(void *block, long size, long pool, long level)
{
    const char *reg = "vxl_memory_register";
    if (!block) {
        report(reg, block, size, pool, "NULL");
        return;
    }
    auto *entry = static_cast<registry_entry *>(sysmem_newptr(sizeof(registry_entry)));
    registry_entry *old;
    {
        std::lock_guard lock(registry_mutex);
        qor_hashtab *table = registry_table();
        old = registry_take(table, block);
        if (entry) {
            *entry = {block, size, pool};
            hashtab_store(table, key_of(block), entry);
        }
    }
    if (old && level >= 2) {
        report(reg, block, size, pool, "REDUNDANT MEMORY");
        vxl_cpost(
            "could be memory leak of harmless mismatch of vxl_getbytes(), with qor freebytes()");
    }
    if (old)
        sysmem_freeptr(old);
}

void memory_unregister(void *block, long size, long pool)
{
    const char *unreg = "vxl_memory_unregister";
    if (!block) {
        report(unreg, nullptr, size, pool, "NULL");
        return;
    }
    registry_entry *entry;
    {
        std::lock_guard lock(registry_mutex);
        entry = registry_take(registry_table(), block);
    }
    if (!entry) {
        report(unreg, block, size, pool, "NO REGISTERED ENTRY");
        return;
    }
    if (entry->pool != pool)
        report(unreg, block, size, pool, "MISMATCHED POOL");
    if (pool == pool_bytes && entry->size != size)
        report(unreg, block, size, pool, "MISMATCHED SIZE");
    sysmem_freeptr(entry);
}

void *allocate(long size, long pool)
{
    void *block = size >= 0 ? sysmem_newptr(size) : nullptr;
    if (long level = memdebug_level())
        memory_register(block, size, pool, level);
    return block;
}

void release(void *block, long size, long pool)
{
    if (memdebug_level())
        memory_unregister(block, size, pool);
    if (block)
        sysmem_freeptr(block);
}

} // namespace

void *vxl_getbytes(long size) { return allocate(size, pool_bytes); }
void vxl_freebytes(void *block, long size) { release(block, size, pool_bytes); }
// The registry checks these frees with size 0: only pool 0 compares sizes.
void *vxl_newptr(long size) { return allocate(size, pool_ptr); }
void vxl_disposeptr(void *block) { release(block, 0, pool_ptr); }

qor_handle vxl_handle_new(long size) { return size >= 0 ? sysmem_newhandle(size) : nullptr; }

void vxl_handle_free(qor_handle h)
{
    if (h)
        sysmem_freehandle(h);
}

long vxl_handle_size_get(qor_handle h) { return h ? sysmem_handlesize(h) : 0; }

vxl_err vxl_handle_size_set(qor_handle h, long size)
{
    if (!h)
        return VXL_ERR_INVALID_PTR;
    if (size < 0)
        return VXL_ERR_GENERIC;
    return vxl_err_from_qor_err(sysmem_resizehandle(h, size));
}

long vxl_handle_lock(qor_handle h, long lock) { return h ? sysmem_lockhandle(h, lock) : 0; }

void vxl_copy_bytes(void *dst, const void *src, long count)
{
    if (dst && src && count > 0)
        sysmem_copyptr(src, dst, count);
}

long vxl_freemem(void) { return 0; }
