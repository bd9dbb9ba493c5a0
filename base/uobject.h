// uObject: the root of the support classes.
//
// The support classes (strings, lists, hash tables, files, stream files and
// the classes built on them) all derive from uObject. Containers hold
// uObject pointers and delete their items through the virtual destructor
// without knowing their class; owning containers copy their items through
// clone(). Classes that cannot be copied keep the default clone, which fails
// with the out-of-memory failure (-2, gro_nomem) through uException.
#pragma once

#include <new>
#include <utility>

class uObject {
public:
    uObject() = default;
    uObject(const uObject&) = default;
    uObject& operator=(const uObject&) = default;

    // Destroys the object; frees nothing of its own.
    virtual ~uObject();

    // A new copy of the object. The default cannot copy: it raises -2
    // (gro_nomem) and never returns.
    virtual uObject* clone() const;
};

// Raises -2 with the text of gro_nomem (uexception.h); never returns.
[[noreturn]] void uRaiseNoMemory();

// `new T(args...)` for the support classes: running out of memory becomes the
// -2 gro_nomem raise instead of std::bad_alloc.
template <class T, class... A> T* uNew(A&&... args) {
    T* p = new (std::nothrow) T(std::forward<A>(args)...);
    if (p == nullptr) {
        uRaiseNoMemory();
    }
    return p;
}

// A new heap copy of a zero-terminated text, or nullptr for nullptr. The copy
// comes from gobj_mem_alloc and is freed with gobj_mem_free. Raises -2
// (gro_nomem) when memory runs out.
char* uStrDup(const char* text);
