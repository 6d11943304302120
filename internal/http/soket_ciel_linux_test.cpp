// The reverse proxy's connect while the target never completes it. Linux drops a SYN to a
// listener whose accept queue is full, so a listener with a backlog of 0 that never accepts
// leaves every connect after the first one waiting.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/kontext.hpp"

namespace http::detail::soket {
namespace {

using namespace std::chrono_literals;
using Hodiny = std::chrono::steady_clock;

TEST(PripojLinux, ConnectNeverCompletedEndsByItsLimitOrItsContext) {
  const int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(l, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t dlzka = sizeof a;
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(l, 0), 0);
  ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &dlzka), 0);
  const int port = ntohs(a.sin_port);
  const zaklad::IP ip = *zaklad::ParseIP("127.0.0.1");
  const std::string predpona = "dial tcp 127.0.0.1:" + std::to_string(port) + ": ";

  auto prva = Pripoj(ip, port, 5s, zaklad::Kontext());  // fills the queue
  ASSERT_TRUE(prva) << prva.error().Text();

  struct Pripad {
    const char* nazov;
    std::chrono::nanoseconds limit, termin;  // termin: the context's deadline, 0 for none
    zaklad::Error dovod;
  };
  for (const Pripad& p : {Pripad{"limit", 300ms, 0ms, ErrTimeout}, Pripad{"context", 10s, 300ms, zaklad::ErrVyprsanyTermin}}) {
    SCOPED_TRACE(p.nazov);
    const zaklad::Kontext ctx = p.termin > 0ms ? zaklad::Kontext().SDeadlinom(p.termin) : zaklad::Kontext();
    const auto od = Hodiny::now();
    auto r = Pripoj(ip, port, p.limit, ctx);
    const auto trvalo = Hodiny::now() - od;
    ASSERT_FALSE(r) << "connected to a full queue";
    EXPECT_TRUE(zaklad::Is(r.error(), p.dovod)) << r.error().Text();
    EXPECT_EQ(r.error().Text(), predpona + p.dovod.Text());
    EXPECT_GE(trvalo, 300ms);
    EXPECT_LT(trvalo, 5s);
  }
  Zavri(*prva);
  ::close(l);
}

}  // namespace
}  // namespace http::detail::soket
