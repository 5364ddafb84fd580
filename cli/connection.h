// connection.h -- the library's socket functions (opensock, closesock,
// sendjis, sendjis64, recvsockoneline) and its base64 upload
// (sendsockfile64), reached through one seam.
#pragma once

namespace cli {

int connection_open(const char* host, int port, int seconds);
int connection_close(int sock);
int connection_send_jis(int sock, const char* sjis);
int connection_send_jis64(int sock, const char* sjis);
int connection_receive_line(int sock, char* output);
int connection_send_file64(int sock, const char* name, unsigned size);

}  // namespace cli
