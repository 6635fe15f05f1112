// orva-codepage-probe INDEX TEXT
//
// Converts TEXT to the code page of INDEX with the library alone, in a
// fresh process, and prints the converter's name and the bytes in
// hexadecimal ("orva_win_english 9a"), or "error 0x0900".
#include <cstdio>
#include <cstdlib>

#include "orva/codepage.h"
#include "orva/err.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INDEX TEXT\n", argv[0]);
    return 2;
  }
  int index = std::atoi(argv[1]);
  char out[256];
  int length = VRELUnicodeStrUTF8ToCP(index, argv[2], out, sizeof out);
  UConverter *converter = VRELUnicodeOpenConvertor(index);
  if (length < 0 || converter == nullptr) {
    std::printf("error 0x%04X\n", static_cast<unsigned>(VRELErrGet()));
    return 1;
  }
  UErrorCode status = U_ZERO_ERROR;
  std::printf("%s ", ucnv_getName(converter, &status));
  for (int i = 0; i < length; ++i) std::printf("%02x", static_cast<unsigned char>(out[i]));
  std::printf("\n");
  return 0;
}
