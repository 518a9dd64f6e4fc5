// The end-to-end tests run their page server and applications on a fixed
// port of the loopback address. So that two test runs on one machine (two
// build folders, two developers) neither meet the other's server nor find the
// port taken, each test process moves into a network namespace of its own,
// whose loopback it brings up; the processes it starts inherit it. Where the
// system allows no namespace, the tests use the machine's loopback.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zelk::e2e {
namespace {

bool bringLoopbackUp() {
  int const fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  close(fd);
  return up;
}

class PrivateLoopback : public ::testing::Environment {
 public:
  void SetUp() override {
    if (unshare(CLONE_NEWNET) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
      std::fprintf(stderr, "note: no network namespace (%s); using the machine's loopback\n",
                   std::strerror(errno));
      return;
    }
    if (!bringLoopbackUp()) {
      std::fprintf(stderr, "note: cannot bring up the private loopback: %s\n", std::strerror(errno));
    }
  }
};

[[maybe_unused]] ::testing::Environment* const kPrivateLoopback =
    ::testing::AddGlobalTestEnvironment(new PrivateLoopback);

}  // namespace
}  // namespace zelk::e2e
