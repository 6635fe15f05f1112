// Owning handles for ICU's C objects, closed when they go.
#pragma once

#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <memory>

namespace orva::icu {

struct ConverterCloser {
  void operator()(UConverter *c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

struct SetCloser {
  void operator()(USet *s) const { uset_close(s); }
};
using Set = std::unique_ptr<USet, SetCloser>;

}  // namespace orva::icu
