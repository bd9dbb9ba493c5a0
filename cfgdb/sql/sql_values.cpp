// sql_values: value arrays of parsed statements and the buffer pool
// (interface in sql_parse.h).
#include <cstring>

#include "base/mem.h"
#include "cfgdb/sql/sql_parse.h"

namespace {

// One block of the buffer pool.
struct PoolBlock {
    PoolBlock* next; // next block, or null
    size_t size;     // bytes of data
    size_t used;     // bytes handed out
    unsigned char* data;
};

// Head of the one block list that all pooled arrays share. New blocks go in at the front, so the
// newest is searched first.
PoolBlock* g_pool = nullptr;

// Bytes of one row of an item's data: the larger of length and width, negatives counting as 0,
// plus one. Length 4 and width 10 give 11. Allocation and row copying must use this same stride.
size_t row_size(const SqlValueItem& item) {
    int16_t n = item.length > item.width ? item.length : item.width;
    return (n > 0 ? static_cast<size_t>(n) : 0) + 1;
}

size_t text_row_size(const SqlValueItem& item) {
    return (item.width > 0 ? static_cast<size_t>(item.width) : 0) + 1;
}

void* take(size_t size, bool pooled) {
    if (!pooled)
        return gobj_mem_alloc(size);
    // A block reused after a reset still holds old bytes, so pooled memory is cleared before it is
    // handed out.
    void* p = sv_pool_alloc(size);
    if (p)
        std::memset(p, 0, size);
    return p;
}

int bind_rows(SqlValueArray* array, int rows, bool pooled) {
    if (!array || rows < 1)
        return 4;
    // The reset lets new rows overwrite all buffers pooled earlier, so nothing may still depend on
    // them.
    if (pooled)
        sv_pool_reset();
    for (int i = 0; i < array->count; ++i) {
        SqlValueItem& item = array->items[i];
        // An item that already has data keeps its buffers.
        if (item.data)
            continue;
        item.data = take(row_size(item) * rows, pooled);
        item.indicator = static_cast<int16_t*>(take(sizeof(int16_t) * rows, pooled));
        if (!item.data || !item.indicator) {
            // A failure drops the buffers of all items, including those that were there before the
            // call.
            sv_clear_value_array(array);
            return 4;
        }
    }
    array->rows = rows;
    return 0;
}

// Pool memory is left alone here; it becomes reusable through sv_pool_reset and is released by
// sv_pool_free.
void free_buffer(void* p) {
    if (p && !sv_pool_owns(p))
        gobj_mem_free(p);
}

} // namespace

SqlValueArray* sv_new_value_array(int count) {
    if (count < 0 || count > 32767)
        return nullptr;
    // Header and items share one allocation, so a single free releases both. Row buffers are
    // separate and need sv_clear_value_array first.
    size_t bytes = sizeof(SqlValueArray) + static_cast<size_t>(count) * sizeof(SqlValueItem);
    auto* a = static_cast<SqlValueArray*>(gobj_mem_alloc(bytes));
    if (!a)
        return nullptr;
    a->count = static_cast<int16_t>(count);
    a->items = reinterpret_cast<SqlValueItem*>(a + 1);
    return a;
}

void sv_free_value_array(SqlValueArray* array) {
    gobj_mem_free(array);
}

int sv_clear_value_array(SqlValueArray* array) {
    if (!array)
        return 0;
    for (int i = 0; i < array->count; ++i) {
        SqlValueItem& item = array->items[i];
        free_buffer(item.data);
        free_buffer(item.text);
        free_buffer(item.indicator);
        // Null pointers let a later bind allocate again and make a second clear harmless.
        item.data = nullptr;
        item.text = nullptr;
        item.indicator = nullptr;
    }
    return array->count;
}

int sv_bind_rows(SqlValueArray* array, int rows) {
    return bind_rows(array, rows, false);
}

int sv_bind_rows_pooled(SqlValueArray* array, int rows) {
    return bind_rows(array, rows, true);
}

void sv_copy_row(SqlValueArray* array, int target_row, int source_row) {
    if (!array || target_row < 0 || source_row < 0 || target_row >= array->rows ||
        source_row >= array->rows || target_row == source_row)
        return;
    for (int i = 0; i < array->count; ++i) {
        SqlValueItem& item = array->items[i];
        if (item.data) {
            size_t n = row_size(item);
            auto* d = static_cast<unsigned char*>(item.data);
            // With a stride of 11, row 2 starts at byte 22. Equal rows were turned away above
            // because memcpy must not overlap.
            std::memcpy(d + n * target_row, d + n * source_row, n);
        }
        if (item.text) {
            size_t n = text_row_size(item);
            std::memcpy(item.text + n * target_row, item.text + n * source_row, n);
        }
        if (item.indicator)
            item.indicator[target_row] = item.indicator[source_row];
    }
}

SqlValueArray* sv_copy_value_array(const SqlValueArray* array) {
    if (!array)
        return nullptr;
    SqlValueArray* copy = sv_new_value_array(array->count);
    if (!copy)
        return nullptr;
    copy->rows = array->rows;
    for (int i = 0; i < array->count; ++i) {
        copy->items[i] = array->items[i];
        // The copy takes over the item descriptions but no buffers; otherwise clearing both arrays
        // would free the same memory twice.
        copy->items[i].data = nullptr;
        copy->items[i].text = nullptr;
        copy->items[i].indicator = nullptr;
    }
    return copy;
}

void* sv_pool_alloc(size_t size) {
    if (size >= SQL_POOL_REFUSED)
        return nullptr;
    // Rounds up to a multiple of 8, so 13 becomes 16 and the next piece starts at an aligned
    // offset.
    size = (size + 7) & ~static_cast<size_t>(7);
    for (PoolBlock* b = g_pool; b; b = b->next)
        if (b->size - b->used >= size) {
            void* p = b->data + b->used;
            b->used += size;
            return p;
        }
    // A request larger than the standard block gets a block of its own size.
    size_t bytes = size > SQL_POOL_BLOCK ? size : SQL_POOL_BLOCK;
    auto* b = static_cast<PoolBlock*>(gobj_mem_alloc(sizeof(PoolBlock)));
    if (!b)
        return nullptr;
    b->data = static_cast<unsigned char*>(gobj_mem_alloc(bytes));
    if (!b->data) {
        gobj_mem_free(b);
        return nullptr;
    }
    b->size = bytes;
    b->used = size;
    b->next = g_pool;
    g_pool = b;
    return b->data;
}

void sv_pool_reset(void) {
    for (PoolBlock* b = g_pool; b; b = b->next)
        b->used = 0;
}

int sv_pool_owns(const void* address) {
    auto* p = static_cast<const unsigned char*>(address);
    // Tests the whole block, not just the used part, so addresses handed out before a reset are
    // still recognised.
    for (PoolBlock* b = g_pool; b; b = b->next)
        if (p >= b->data && p < b->data + b->size)
            return 1;
    return 0;
}

// Clear pooled arrays before this call: afterwards sv_pool_owns no longer knows their buffers, and
// free_buffer would pass them to gobj_mem_free.
void sv_pool_free(void) {
    while (g_pool) {
        PoolBlock* next = g_pool->next;
        gobj_mem_free(g_pool->data);
        gobj_mem_free(g_pool);
        g_pool = next;
    }
}
