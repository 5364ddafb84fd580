// transfer_exports.cpp -- file uploads and attachment files.
#include "tegamix.h"
#include "transfer/attachment_file.h"
#include "transfer/upload.h"

using namespace tegamix;

// Differs from sendsockfile64 only in the form passed, so a change in upload_file reaches both.
extern "C" int sendjisfile(int sock, const char* name, unsigned int size) {
  return upload_file(sock, name, size, UploadForm::jis_text);
}

extern "C" int sendsockfile64(int sock, const char* name, unsigned int size) {
  return upload_file(sock, name, size, UploadForm::base64);
}

// No state is kept here: only the handle ties the later calls together, and each result is
// returned unchanged.
extern "C" int openfile(const char* name) { return attachment::open(name); }

extern "C" int savefile64(int handle, const char* line) {
  return attachment::save_line(handle, line);
}

extern "C" int closefile(int handle) { return attachment::close(handle); }
