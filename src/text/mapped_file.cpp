#include "text/mapped_file.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace text {

namespace {

// Open documents mapped at once; beyond this files are read into memory instead.
constexpr size_t GUARD_SLOTS = 1024;

// Read by the signal handler, so only lock-free atomics; `start` is published last and cleared
// first.
struct Guard_Slot {
  std::atomic<uintptr_t> start{0};
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> damaged{false};
};

Guard_Slot slots[GUARD_SLOTS];
std::mutex slots_mutex;
struct sigaction previous_action;
uintptr_t page_size = 4096;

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
      void *got = mmap(reinterpret_cast<void *>(page), stop - page, PROT_READ,
                       MAP_PRIVATE | MAP_FIXED | MAP_ANONYMOUS, -1, 0);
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
  void *p = mmap(nullptr, size_t(size), PROT_READ, MAP_PRIVATE, fd, 0);
  if (p == MAP_FAILED)
    return {Map_Status::Failed, {}};
  auto start = reinterpret_cast<uintptr_t>(p);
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
    auto start = reinterpret_cast<uintptr_t>(mapping.data());
    for (Guard_Slot &slot : slots)
      if (slot.start.load(std::memory_order_relaxed) == start) {
        slot.start.store(0, std::memory_order_release);
        break;
      }
  }
  munmap(mapping.data(), mapping.size());
}

bool mapping_damaged(const void *start) {
  auto s = reinterpret_cast<uintptr_t>(start);
  for (Guard_Slot &slot : slots)
    if (s != 0 && slot.start.load(std::memory_order_acquire) == s)
      return slot.damaged.load(std::memory_order_relaxed);
  return false;
}

bool on_local_volume(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0)
    return false;
  switch (uint32_t(fs.f_type)) {
  case 0x6969:     // NFS
  case 0x517B:     // SMB
  case 0xFF534D42: // CIFS
  case 0xFE534D42: // SMB2
  case 0x65735546: // FUSE
  case 0x01021997: // 9P
  case 0x00C36400: // Ceph
  case 0x5346414F: // AFS
  case 0x6B414653: // kAFS
  case 0x73757245: // Coda
  case 0x564C:     // NCP
  case 0x0BD00BD0: // Lustre
  case 0x47504653: // GPFS
    return false;
  default:
    return true;
  }
}

}
