// A program whose malloc takes a lock of its own and faults while holding it: a crash handler that
// allocated anything would wait for that lock for ever instead of writing its report.
#include <pthread.h>

#include <cstdlib>
#include <string>

#include "crash/handler.h"

extern "C" void *__libc_malloc(size_t size);

namespace {

pthread_mutex_t allocator_lock = PTHREAD_MUTEX_INITIALIZER;
int *volatile nowhere = nullptr;
volatile bool fault_inside = false;

}  // namespace

extern "C" void *malloc(size_t size) {
  pthread_mutex_lock(&allocator_lock);
  if (fault_inside)
    *nowhere = 1;
  void *p = __libc_malloc(size);
  pthread_mutex_unlock(&allocator_lock);
  return p;
}

int main(int argc, char **argv) {
  if (argc < 2)
    return 2;
  crash::install(argv[1], "9.8.7-test");
  fault_inside = true;
  void *p = malloc(64);
  std::free(p);
  return 3;
}
