// orva-event-writer TEXT
//
// Writes one event of the connection class (level 1, id 5, TEXT as its
// first argument) with the library alone, in a fresh process: how another
// program of the appliance writes one, set-user-id or set-group-id ones
// included. Exits 0 when it was stored, else prints the error code.
#include <cstdio>

#include "orva/err.h"
#include "orva/event_log.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s TEXT\n", argv[0]);
    return 2;
  }
  if (ORVALogWrite(ORVA_LOG_CLASS_CONNECTION, 1, 5, argv[1], nullptr, nullptr, nullptr) != 0) {
    std::printf("error 0x%04X\n", static_cast<unsigned>(VRELErrGet()));
    return 1;
  }
  return 0;
}
