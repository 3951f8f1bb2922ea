// libarchive's declarations inside a namespace of their own: its `struct archive` lives at global
// scope and would clash with this package's namespace of the same name. The system headers it
// includes come first, so that they stay at global scope; its functions keep their C names.
#pragma once
#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>

namespace libarchive {
#include <archive.h>
#include <archive_entry.h>
}
