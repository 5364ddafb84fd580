// attachment_file_library.cpp -- the seam over the library's exports.
#include "attachment_file.h"
#include "tegamix.h"

namespace cli {

int attachment_open(const char* name) { return ::openfile(name); }
int attachment_save_line(int handle, const char* line) { return ::savefile64(handle, line); }
int attachment_close(int handle) { return ::closefile(handle); }

}  // namespace cli
