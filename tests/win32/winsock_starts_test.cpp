// The starts of the socket service that the DLL holds: one for each
// successful opensock until its closesock, none after a failed opensock.
// A program of its own, which takes no start but where it says: with no
// start held, a new socket fails with WSANOTINITIALISED.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "tegamix.h"

namespace {

bool service_started() {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) return WSAGetLastError() != WSANOTINITIALISED;
  closesocket(s);
  return true;
}

}  // namespace

TEST(WinsockStarts, AFailedOpensockHoldsNone) {
  ASSERT_FALSE(service_started());
  EXPECT_EQ(opensock("127.0.0.1", 1, 30), -1);  // nothing listens on port 1
  EXPECT_FALSE(service_started());
  EXPECT_EQ(opensock((std::string(70, 'x') + ".invalid").c_str(), 110, 30), -1);
  EXPECT_FALSE(service_started());
}

TEST(WinsockStarts, ASuccessfulOpensockHoldsOneUntilClosesock) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(0x0202, &data), 0);  // for the listener
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof in;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  getsockname(listener, reinterpret_cast<sockaddr*>(&in), &len);
  const int s = opensock("127.0.0.1", ntohs(in.sin_port), 30);
  ASSERT_GE(s, 0);
  WSACleanup();  // the test's own start: the library's one remains
  EXPECT_TRUE(service_started());
  EXPECT_EQ(closesock(s), 0);
  EXPECT_FALSE(service_started());
}
