// Preloaded into the command: thread creation succeeds only as often as
// ONDULE_TEST_THREADS_ALLOWED says, then fails as it does when the system
// has no room for another thread.
#include <dlfcn.h>
#include <pthread.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using CreateProc = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

std::atomic<long> started{0};

long allowed() {
    const char* text = std::getenv("ONDULE_TEST_THREADS_ALLOWED");
    return text ? std::atol(text) : -1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attr,
                                                                     void* (*body)(void*),
                                                                     void* argument) {
    static const CreateProc next = reinterpret_cast<CreateProc>(dlsym(RTLD_NEXT, "pthread_create"));
    static const long limit = allowed();
    if (limit >= 0 && started.fetch_add(1) >= limit) return EAGAIN;
    return next(thread, attr, body, argument);
}
