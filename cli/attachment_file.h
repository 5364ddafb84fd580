// attachment_file.h -- the library's attachment writer (openfile,
// savefile64, closefile), reached through one seam.
#pragma once

namespace cli {

int attachment_open(const char* name);
int attachment_save_line(int handle, const char* base64_line);
int attachment_close(int handle);

}  // namespace cli
