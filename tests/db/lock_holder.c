/* Holds a database file open (and so the engine's lock on it) until it is killed: says "y" on
   standard output once the file is open, "n" when it could not be opened. */
#include <duckdb.h>
#include <stdio.h>
#include <unistd.h>

int main(int argc, char **argv) {
  duckdb_database db = NULL;
  int ok = argc > 1 && duckdb_open(argv[1], &db) == DuckDBSuccess;
  fputs(ok ? "y" : "n", stdout);
  fflush(stdout);
  if (ok)
    pause();
  return ok ? 0 : 1;
}
