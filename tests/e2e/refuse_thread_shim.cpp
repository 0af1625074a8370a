// Loaded with LD_PRELOAD: the thread start that VL_REFUSE_THREAD_AT counts
// (1 for the process's first) is refused as a machine out of threads would.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<long> g_starts{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
    static const Create real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    const char* refused = std::getenv("VL_REFUSE_THREAD_AT");
    if (refused != nullptr && ++g_starts == std::atol(refused)) return EAGAIN;
    return real(thread, attr, start, arg);
}
