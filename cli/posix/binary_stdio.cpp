#include "binary_stdio.h"

// POSIX streams carry bytes unchanged already.
void use_binary_stdio() {}
