#include "text/mapped_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "text/source.h"

namespace text {

namespace {

// Open documents mapped at once; beyond this files are read into memory instead.
constexpr size_t GUARD_SLOTS = 1024;
// Pages of a mapping kept per task.
constexpr size_t KEEP_CHUNK = size_t(64) << 20;
constexpr uintptr_t HUGE_PAGE = uintptr_t(2) << 20;

// Read by the signal handler, so only lock-free atomics; `start` is published last and cleared
// first. `watch` and `kept` are used under slots_mutex only.
struct Guard_Slot {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
  int watch = -1;  // the inotify watch of its file while its pages are the file's
  bool kept = false;
  // A copy of the pages made ahead (prepare_keep), put in their place when they are kept.
  void *spare = nullptr;
};

Guard_Slot slots[GUARD_SLOTS];
std::mutex slots_mutex;
struct sigaction previous_action;
uintptr_t page_size = 4096;

// One inotify instance for every mapped file: a write into the file or its truncation by anyone
// queues an event before that call returns, so reading the queue tells which mappings may show
// other bytes than the ones indexed. (A change through another program's shared mapping of the
// file raises no event.)
int notify_fd = -1;

// Marks the mappings whose files changed since the last look. Under slots_mutex.
void drain_events() {
  if (notify_fd < 0)
    return;
  alignas(inotify_event) char buf[4096];
  for (;;) {
    ssize_t got = read(notify_fd, buf, sizeof buf);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return;
    for (ssize_t at = 0; at < got;) {
      auto *e = reinterpret_cast<const inotify_event *>(buf + at);
      at += ssize_t(sizeof(inotify_event) + e->len);
      if (!(e->mask & (IN_MODIFY | IN_Q_OVERFLOW)))
        continue;
      for (Guard_Slot &slot : slots)
        if (slot.start.load(std::memory_order_relaxed) != 0 && !slot.kept &&
            (slot.watch == e->wd || (e->mask & IN_Q_OVERFLOW)))
          slot.damaged.store(true, std::memory_order_relaxed);
    }
  }
}

// Drops the slot's watch unless another mapping of the same file still needs it. Under
// slots_mutex.
void drop_watch(Guard_Slot &dropping) {
  int watch = dropping.watch;
  dropping.watch = -1;
  if (watch < 0)
    return;
  for (Guard_Slot &slot : slots)
    if (&slot != &dropping && slot.start.load(std::memory_order_relaxed) != 0 && slot.watch == watch)
      return;
  inotify_rm_watch(notify_fd, watch);
}

Guard_Slot *slot_of(const void *start) {
  auto s = reinterpret_cast<uintptr_t>(start);
  if (s == 0)
    return nullptr;
  for (Guard_Slot &slot : slots)
    if (slot.start.load(std::memory_order_acquire) == s)
      return &slot;
  return nullptr;
}

void chain(int sig, siginfo_t *info, void *context) {
  if (previous_action.sa_flags & SA_SIGINFO) {
    if (previous_action.sa_sigaction) {
      previous_action.sa_sigaction(sig, info, context);
      return;
    }
  } else if (previous_action.sa_handler != SIG_DFL && previous_action.sa_handler != SIG_IGN) {
    previous_action.sa_handler(sig);
    return;
  }
  // No handler before ours: the default action, delivered as soon as this handler returns.
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

void on_sigbus(int sig, siginfo_t *info, void *context) {
  if (info && info->si_code == BUS_ADRERR) {
    auto addr = reinterpret_cast<uintptr_t>(info->si_addr);
    for (Guard_Slot &slot : slots) {
      uintptr_t start = slot.start.load(std::memory_order_acquire);
      if (start == 0 || addr < start || addr >= slot.end.load(std::memory_order_relaxed))
        continue;
      // Everything from the faulting page on is past the file's new end: zero pages there.
      uintptr_t page = addr & ~(page_size - 1);
      uintptr_t stop = (slot.end.load(std::memory_order_relaxed) + page_size - 1) & ~(page_size - 1);
      void *got =
          mmap(reinterpret_cast<void *>(page), stop - page, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
      if (got != MAP_FAILED) {
        slot.damaged.store(true, std::memory_order_relaxed);
        return;
      }
      break;
    }
  }
  chain(sig, info, context);
}

// Puts our handler in front of whatever is installed (the crash handler may have been installed
// after an earlier mapping), keeping that one for faults outside guarded mappings.
void ensure_handler() {
  struct sigaction current;
  if (sigaction(SIGBUS, nullptr, &current) != 0)
    return;
  if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_sigbus)
    return;
  page_size = uintptr_t(sysconf(_SC_PAGESIZE));
  previous_action = current;
  struct sigaction ours = {};
  ours.sa_sigaction = on_sigbus;
  ours.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
  sigemptyset(&ours.sa_mask);
  sigaction(SIGBUS, &ours, nullptr);
}

}

Guarded_Mapping map_file_guarded(int fd, int64_t size) {
  std::lock_guard lock(slots_mutex);
  Guard_Slot *free_slot = nullptr;
  for (Guard_Slot &slot : slots)
    if (slot.start.load(std::memory_order_relaxed) == 0) {
      free_slot = &slot;
      break;
    }
  if (!free_slot)
    return {Map_Status::Unguarded, {}};
  ensure_handler();
  // Without a watch a change of the file could go unnoticed: such files are read instead.
  if (notify_fd < 0)
    notify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (notify_fd < 0)
    return {Map_Status::Unguarded, {}};
  // Changes so far belong to the mappings made before; this one starts from the file as it is now.
  drain_events();
  std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  int watch = inotify_add_watch(notify_fd, proc_path.c_str(), IN_MODIFY);
  if (watch < 0)
    return {Map_Status::Unguarded, {}};
  void *p = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED) {
    int err = errno;
    free_slot->watch = watch;
    drop_watch(*free_slot);
    errno = err;
    return {Map_Status::Failed, {}};
  }
  auto start = reinterpret_cast<uintptr_t>(p);
  free_slot->watch = watch;
  free_slot->kept = false;
  free_slot->spare = nullptr;
  free_slot->damaged.store(false, std::memory_order_relaxed);
  free_slot->end.store(start + uintptr_t(size), std::memory_order_relaxed);
  free_slot->start.store(start, std::memory_order_release);
  return {Map_Status::Mapped, {static_cast<char *>(p), size_t(size)}};
}

void unmap_guarded(std::span<char> mapping) {
  if (mapping.empty())
    return;
  {
    std::lock_guard lock(slots_mutex);
    if (Guard_Slot *slot = slot_of(mapping.data())) {
      drop_watch(*slot);
      if (slot->spare)
        munmap(slot->spare, mapping.size());
      slot->spare = nullptr;
      slot->start.store(0, std::memory_order_release);
    }
  }
  munmap(mapping.data(), mapping.size());
}

bool mapping_damaged(const void *start) {
  std::lock_guard lock(slots_mutex);
  drain_events();
  Guard_Slot *slot = slot_of(start);
  return slot && slot->damaged.load(std::memory_order_relaxed);
}

namespace {

// Anonymous memory holding the mapping's bytes as they read now, read-only; null when it cannot
// be had. A page that vanishes from the file while being copied reads as zeros (the guard) and
// counts as damage.
void *copy_of(std::span<char> mapping) {
  char *data = mapping.data();
  size_t size = mapping.size();
  // Placed at the same offset from a huge page's start as the mapping, so that moving it over the
  // mapping moves whole page tables instead of splitting its huge pages one by one.
  size_t pages = (size + page_size - 1) & ~(page_size - 1);
  void *area = mmap(nullptr, pages + HUGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED)
    return nullptr;
  auto base = reinterpret_cast<uintptr_t>(area);
  uintptr_t lead = (reinterpret_cast<uintptr_t>(data) - base) & (HUGE_PAGE - 1);
  if (lead > 0)
    munmap(area, lead);
  munmap(reinterpret_cast<void *>(base + lead + pages), HUGE_PAGE - lead);
  void *copy = reinterpret_cast<void *>(base + lead);
  // Fresh memory is given page by page; in huge pages a large copy takes far fewer faults.
  madvise(copy, size, MADV_HUGEPAGE);
  auto *to = static_cast<char *>(copy);
  int64_t chunks = int64_t((size + KEEP_CHUNK - 1) / KEEP_CHUNK);
  parallel_chunks(chunks, int(std::min<int64_t>(chunks, INDEX_THREADS_MAX)) - 1, [&](int64_t i) {
    size_t from = size_t(i) * KEEP_CHUNK;
    std::memcpy(to + from, data + from, std::min(KEEP_CHUNK, size - from));
  });
  mprotect(copy, size, PROT_READ);
  return copy;
}

// Memory the system can still give without taking it from others (MemAvailable), in bytes; 0
// when it cannot be read.
int64_t available_memory() {
  int fd = open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char buf[4096];
  ssize_t got = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (got <= 0)
    return 0;
  buf[got] = 0;
  const char *at = std::strstr(buf, "MemAvailable:");
  return at ? std::strtoll(at + 13, nullptr, 10) * 1024 : 0;
}

}

bool prepare_keep(std::span<char> mapping) {
  {
    std::lock_guard lock(slots_mutex);
    Guard_Slot *slot = slot_of(mapping.data());
    if (!slot || slot->kept || slot->spare)
      return slot != nullptr && !slot->kept;
  }
  // A copy that would take most of the free memory is left to the first edit: a file too large
  // to be edited can still be read.
  if (int64_t(mapping.size()) > available_memory() / 2)
    return false;
  void *copy = copy_of(mapping);
  if (!copy)
    return false;
  // The file's pages stay in the page cache but leave this mapping (a later read maps them again),
  // so that putting the copy in place has few of them to unmap.
  madvise(mapping.data(), mapping.size(), MADV_DONTNEED);
  std::lock_guard lock(slots_mutex);
  // A change that arrived while copying may have been copied in part: it counts as damage.
  drain_events();
  Guard_Slot *slot = slot_of(mapping.data());
  if (!slot || slot->kept || slot->spare) {
    munmap(copy, mapping.size());
    return false;
  }
  slot->spare = copy;
  return true;
}

bool keep_mapping(std::span<char> mapping) {
  Guard_Slot *slot;
  void *copy;
  {
    std::lock_guard lock(slots_mutex);
    slot = slot_of(mapping.data());
    if (!slot || slot->kept)
      return slot != nullptr;
    copy = slot->spare;
    slot->spare = nullptr;
  }
  // Copied pages of a private file mapping are not enough: truncating the file discards them too.
  // The bytes are copied into anonymous memory (ahead, by prepare_keep, or now), which is then
  // moved over the mapping in one step, at the same address, so that every piece and every
  // reader on another thread keeps pointing at the same bytes.
  char *data = mapping.data();
  size_t size = mapping.size();
  if (!copy)
    copy = copy_of(mapping);
  if (!copy)
    return false;
  bool moved = mremap(copy, size, size, MREMAP_MAYMOVE | MREMAP_FIXED, data) != MAP_FAILED;
  if (!moved)
    munmap(copy, size);
  std::lock_guard lock(slots_mutex);
  // A change that arrived while copying may have been copied in part: it still counts.
  drain_events();
  if (!moved)
    return false;
  slot->kept = true;
  drop_watch(*slot);
  return true;
}

bool on_local_volume(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0)
    return false;
  switch (uint32_t(fs.f_type)) {
  case 0x6969:      // NFS
  case 0x517B:      // SMB
  case 0xFF534D42:  // CIFS
  case 0xFE534D42:  // SMB2
  case 0x65735546:  // FUSE
  case 0x01021997:  // 9P
  case 0x00C36400:  // Ceph
  case 0x5346414F:  // AFS
  case 0x6B414653:  // kAFS
  case 0x73757245:  // Coda
  case 0x564C:      // NCP
  case 0x0BD00BD0:  // Lustre
  case 0x47504653:  // GPFS
    return false;
  default: return true;
  }
}

}
