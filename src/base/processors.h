// How many logical processors this process may run on, for sizing worker pools.
#pragma once

namespace base {

// The processors in the process's affinity mask (so a container's limit counts), else the ones
// online; 0 when the system cannot tell.
int logical_processors();

}
