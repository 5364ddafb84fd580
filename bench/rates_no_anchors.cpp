// rates_no_anchors.cpp -- Windows: the anchors are measured on Linux only.
#include "rates.h"

namespace bench {

void measure_anchors(const Settings&, const Corpus&, bool, Results&) {}

}  // namespace bench
