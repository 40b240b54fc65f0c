// The readers of cgroup and /proc usage files, on samples of what the kernel prints.
#include "posixproc/proc_usage.h"

#include <gtest/gtest.h>

namespace ostrel::posixproc {
namespace {

using runner::ListeningPort;
using runner::PortProto;

TEST(ProcUsage, CpuStatUsage) {
  // Each line is a key and a number; the key is looked for on every line, as the next check has it
  // second, on a last line without a line feed.
  EXPECT_EQ(parse_cpu_stat_usage("usage_usec 1014096545\nuser_usec 849114669\n"), 1014096545u);
  EXPECT_EQ(parse_cpu_stat_usage("user_usec 5\nusage_usec 7"), 7u);
  // A missing or unreadable total is nullopt, not 0, so a caller can tell "unknown" from a group
  // that has used no time yet.
  EXPECT_EQ(parse_cpu_stat_usage("user_usec 5\nsystem_usec 7\n"), std::nullopt);
  EXPECT_EQ(parse_cpu_stat_usage("usage_usec x\n"), std::nullopt);
}

// Fields can only be counted from the last ")" of the line. The first one here follows "odd", and
// counting from it would read "cmd)" as the state instead of S.
TEST(ProcUsage, ProcStatFields) {
  // utime 7, stime 3, cutime 20, cstime 5, 4 threads, rss 361; the name holds spaces and a
  // parenthesis.
  const std::string stat =
      "17407 (my (odd) cmd) S 17395 17395 8392 0 -1 4194304 97 0 0 0 7 3 20 5 20 0 4 0 71895 "
      "3133440 361 18446744073709551615 94350704979968 0 0 0 0\n";
  std::optional<ProcStatUsage> usage = parse_proc_stat(stat);
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->state, 'S');
  // Own and children's time are kept apart, each as user plus system: 7 + 3 = 10 here, 20 + 5 = 25
  // for children already waited for.
  EXPECT_EQ(usage->own_ticks, 10u);
  EXPECT_EQ(usage->children_ticks, 25u);
  EXPECT_EQ(usage->rss_pages, 361u);
  EXPECT_EQ(usage->threads, 4u);

  // A line that is cut off after the state gives nothing at all, rather than a result with some
  // fields left at zero.
  EXPECT_EQ(parse_proc_stat("17407 (cut) S 1 2 3"), std::nullopt);
  EXPECT_EQ(parse_proc_stat("no parenthesis at all"), std::nullopt);
}

TEST(ProcUsage, SocketTablesKeepOnlyListeningSockets) {
  const std::string header =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode\n";
  struct Case {
    const char* name;
    PortProto proto;
    bool ipv6;
    std::string rows;
    std::vector<ListeningSocket> expected;
  };
  // The kernel prints an IPv4 address as one 32-bit word in host byte order, so on a little-endian
  // machine 0100007F reads backwards as 7F.00.00.01, 127.0.0.1. IPv6 is four such words, each
  // reversed by itself: a last word of 01000000 makes ::1. The port is plain hex: 1435 is 5173.
  // State 0A is a listening TCP socket and 01 a connected one; UDP has no listening state, so 07
  // (unconnected) with a port other than 0 counts.
  const Case cases[] = {
      {"tcp: listening on the any-address and on loopback; an established connection is left out",
       PortProto::tcp,
       false,
       "   0: 00000000:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        "
       "0 1086 1 0000000015ac208d 100 0 0 10 0\n"
       "   1: 0100007F:1435 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        "
       "0 2001 1 0 100 0 0 10 0\n"
       "   2: 0100007F:1435 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000        "
       "0 2002 1 0 100 0 0 10 0\n",
       {{1086, {PortProto::tcp, "0.0.0.0", 2024}}, {2001, {PortProto::tcp, "127.0.0.1", 5173}}}},
      {"tcp6: the any-address and ::1",
       PortProto::tcp,
       true,
       "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
       "00000000:00000000 00:00000000 00000000  1000        0 3001 1 0 100 0 0 10 0\n"
       "   1: 00000000000000000000000001000000:0050 00000000000000000000000000000000:0000 0A "
       "00000000:00000000 00:00000000 00000000  1000        0 3002 1 0 100 0 0 10 0\n",
       {{3001, {PortProto::tcp, "::", 8080}}, {3002, {PortProto::tcp, "::1", 80}}}},
      {"udp: a bound socket counts, a connected one and an unbound one do not",
       PortProto::udp,
       false,
       "  100: 00000000:14E9 00000000:0000 07 00000000:00000000 00:00000000 00000000   104        "
       "0 4001 2 0 0\n"
       "  101: 0100007F:D431 0100007F:0035 01 00000000:00000000 00:00000000 00000000  1000        "
       "0 4002 2 0 0\n"
       "  102: 00000000:0000 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        "
       "0 4003 2 0 0\n",
       {{4001, {PortProto::udp, "0.0.0.0", 5353}}}},
      {"a short or garbled row is skipped",
       PortProto::tcp,
       false,
       "   0: 00000000:07E8 00000000:0000 0A\n"
       "   1: 0000000G:07E8 00000000:0000 0A 00000000:00000000 00:00000000 00000000 0 0 55 1\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ListeningSocket> got = parse_socket_table(header + c.rows, c.proto, c.ipv6);
    // Must stop the test on a mismatch, since the loop below indexes both vectors by the same i.
    // The order of the rows is part of what is checked.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].inode, c.expected[i].inode);
      EXPECT_EQ(got[i].port, c.expected[i].port);
    }
  }
}

TEST(ProcUsage, SocketInodeOfADescriptorLink) {
  EXPECT_EQ(socket_inode("socket:[12345]"), 12345u);
  EXPECT_EQ(socket_inode("pipe:[12345]"), std::nullopt);
  EXPECT_EQ(socket_inode("/dev/null"), std::nullopt);
  EXPECT_EQ(socket_inode("socket:[]"), std::nullopt);
  // The closing bracket is required, so a link text that was cut short is not taken for inode 12.
  EXPECT_EQ(socket_inode("socket:[12"), std::nullopt);
}

}  // namespace
}  // namespace ostrel::posixproc
