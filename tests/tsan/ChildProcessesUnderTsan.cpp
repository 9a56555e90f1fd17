// Linked into every test program of a ThreadSanitizer build, never into a product.
//
// Qt starts a child process (QProcess) with clone(CLONE_VM | CLONE_VFORK): the child borrows the parent's memory
// until it calls exec. ThreadSanitizer's clone interceptor treats every clone as a fork and resets its books in the
// child, here the very books the parent keeps using: every other thread looks dead and its synchronisation
// forgotten, so after the first child process the parent reports races between correctly locked accesses, and a
// thread started later dies with "starting new threads after multi-threaded fork". Without CLONE_VM the child is an
// ordinary fork, which the sanitizer handles; Qt learns of a failed exec through a pipe, not shared memory, so
// QProcess behaves the same.

#include <cstdarg>
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...)
{
    va_list rest;
    va_start(rest, arg);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's clone, which calls the C library's.
    static const Clone next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    if ((flags & CLONE_VM) && (flags & CLONE_VFORK))
        flags &= ~CLONE_VM;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
