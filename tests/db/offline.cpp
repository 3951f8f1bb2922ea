// The engine tests run without a network: before main (before any thread exists) the process
// moves into a network namespace of its own, so nothing the engine might try to download can
// leave the machine. Where that is not allowed (not root), the tests' engine options alone keep
// downloads off.
#include <sched.h>

namespace {

const bool offline = [] { return unshare(CLONE_NEWNET) == 0; }();

}  // namespace
