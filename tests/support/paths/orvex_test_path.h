// The paths a test program was built with (the source tree, the build folder, programs it starts):
// each named definition whose value is such a path, ORVEX_SOURCE_DIR for one, reads as
// orvex_test_path("ORVEX_SOURCE_DIR"), and the values stand in one small file compiled for each
// program, so that the test code itself compiles the same in every checkout and its compiles are
// shared through the compiler cache.
#pragma once

#ifdef __cplusplus
extern "C"
#endif
    const char *
    orvex_test_path(const char *name);
