// The process entry.
#include "app/shell/run.h"

int main(int argc, char **argv) { return app::run(argc, argv); }
