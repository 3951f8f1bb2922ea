// The other half of the stubs cmake/lazy_libraries.cmake generates: the first call of a stub comes
// here to load its library and find the function, whose address goes into the stub's slot.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// Laid out by the generated assembly: the library's file name and its handle once loaded. Each
// stub's slot is followed by the name of its function.
struct Lazy_Library {
  const char *soname;
  void *handle;
};

std::mutex lazy_mutex;

}

extern "C" __attribute__((visibility("hidden"))) void *orvex_lazy_resolve(Lazy_Library *library, void **slot) {
  std::lock_guard lock(lazy_mutex);
  if (!library->handle) {
    // Global, as a library the program was linked with would be: plugins it loads may expect it.
    library->handle = dlopen(library->soname, RTLD_NOW | RTLD_GLOBAL);
    if (!library->handle) {
      std::fprintf(stderr, "orvex: cannot load %s: %s\n", library->soname, dlerror());
      std::abort();
    }
  }
  const char *name = static_cast<const char *>(slot[1]);
  void *function = dlsym(library->handle, name);
  if (!function) {
    std::fprintf(stderr, "orvex: %s has no function %s\n", library->soname, name);
    std::abort();
  }
  __atomic_store_n(slot, function, __ATOMIC_RELEASE);
  return function;
}
