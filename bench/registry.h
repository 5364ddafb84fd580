// registry.h -- each file registers its benchmarks over the loaded corpus.
#pragma once

#include "corpus.h"

namespace bench {

void register_charset(const Corpus& c);
void register_encoding(const Corpus& c);
void register_header(const Corpus& c);
void register_iconv(const Corpus& c);
void register_memcpy(const Corpus& c);

}  // namespace bench
