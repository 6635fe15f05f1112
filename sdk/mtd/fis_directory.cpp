/*
 * Lays each entry out through ORVAFISEntryEncode, one after another, then pads the image with
 * erased flash.
 */
#include "mtd/fis_directory.h"

namespace orva::mtd {

std::string EncodeDirectory(const FIS_ENTRY *entries, size_t count, size_t size) {
  std::string image;
  for (size_t i = 0; i < count; ++i) {
    unsigned char bytes[FIS_ENTRY_SIZE];
    ORVAFISEntryEncode(&entries[i], bytes);
    image.append(reinterpret_cast<const char *>(bytes), sizeof bytes);
  }
  // Padding only grows the image, so entries longer than size are all kept and the result can
  // exceed size.
  if (image.size() < size) image.resize(size, '\xFF');
  return image;
}

}  // namespace orva::mtd
