/*
 * Reads CPU time, memory and socket ownership from the Windows accounting calls. For ports,
 * listening_ports fetches four system tables, TCP and UDP for IPv4 and IPv6, through read_table,
 * and add_rows turns their rows into OwnedPort values appended to one vector. Nothing is kept
 * between calls, so each result is a snapshot, and a pid in it may already have ended when it is
 * used. Failures show up as an empty optional, a zero or missing rows, not as an error code.
 */
#include "winproc/job_usage.h"

// Sockets first: iphlpapi.h needs their types, and windows.h must not bring the old ones.
#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers.
#include <iphlpapi.h>
#include <psapi.h>

#include <vector>

#include "winproc/unique_handle.h"

namespace ostrel::winproc {
namespace {

// Calls `query(buffer, size)` until the buffer is big enough; empty when the query fails.
template <typename Query>
std::vector<unsigned char> read_table(Query query) {
  std::vector<unsigned char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Goes in as the capacity offered; on ERROR_INSUFFICIENT_BUFFER it comes back as the bytes
    // needed, which the resize below builds on. A table of 20000 bytes fails at 16384 and is tried
    // again with 24096.
    DWORD size = static_cast<DWORD>(buffer.size());
    const DWORD result = query(buffer.data(), &size);
    if (result == NO_ERROR)
      return buffer;
    if (result != ERROR_INSUFFICIENT_BUFFER)
      break;
    buffer.resize(size + 4096);  // the table may grow between the two calls
  }
  return {};
}

std::string address_text(int family, const void* address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(family, const_cast<void*>(address), text, sizeof text) == nullptr)
    return {};
  return text;
}

// The port sits in the low 16 bits in network byte order, so the upper bits are dropped before the
// swap: 0x901F becomes 0x1F90, port 8080.
std::uint16_t port_of(DWORD network_order) {
  return ntohs(static_cast<u_short>(network_order));
}

template <typename Table, typename Row>
void add_rows(const std::vector<unsigned char>& buffer, runner::PortProto proto, Row row,
              std::vector<OwnedPort>& out) {
  if (buffer.empty())
    return;
  const auto* table = reinterpret_cast<const Table*>(buffer.data());
  // The rows follow the count; the struct's one-element array is read through a pointer.
  const auto* rows = table->table;
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    OwnedPort owned = row(rows[i]);
    owned.port.proto = proto;
    // address_text returns an empty string on failure, so a row whose address could not be
    // formatted is dropped here, as is one with port 0.
    if (owned.port.port != 0 && !owned.port.address.empty())
      out.push_back(std::move(owned));
  }
}

}  // namespace

// The two times are added before the division, so only one remainder is lost: 15 and 15 units give
// 3 microseconds, where dividing each first would give 2.
std::optional<std::uint64_t> job_cpu_time_us(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info,
                                 nullptr))
    return std::nullopt;
  // 100-nanosecond units.
  return static_cast<std::uint64_t>(info.TotalUserTime.QuadPart + info.TotalKernelTime.QuadPart) /
         10;
}

std::uint64_t process_memory_bytes(std::uint32_t pid) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process)
    return 0;
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process.get(), &counters, sizeof counters))
    return 0;
  return counters.WorkingSetSize;
}

// A table that fails arrives as an empty buffer, which add_rows skips, so a failed IPv6 query does
// not cost the IPv4 rows.
std::vector<OwnedPort> listening_ports() {
  std::vector<OwnedPort> out;
  auto tcp = [](ULONG family) {
    return read_table([family](void* buffer, DWORD* size) {
      return GetExtendedTcpTable(buffer, size, FALSE, family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    });
  };
  auto udp = [](ULONG family) {
    return read_table([family](void* buffer, DWORD* size) {
      return GetExtendedUdpTable(buffer, size, FALSE, family, UDP_TABLE_OWNER_PID, 0);
    });
  };
  add_rows<MIB_TCPTABLE_OWNER_PID>(
      tcp(AF_INET), runner::PortProto::tcp,
      [](const MIB_TCPROW_OWNER_PID& r) {
        return OwnedPort{r.dwOwningPid,
                         {runner::PortProto::tcp, address_text(AF_INET, &r.dwLocalAddr),
                          port_of(r.dwLocalPort)}};
      },
      out);
  add_rows<MIB_TCP6TABLE_OWNER_PID>(
      tcp(AF_INET6), runner::PortProto::tcp,
      [](const MIB_TCP6ROW_OWNER_PID& r) {
        return OwnedPort{r.dwOwningPid,
                         {runner::PortProto::tcp, address_text(AF_INET6, r.ucLocalAddr),
                          port_of(r.dwLocalPort)}};
      },
      out);
  add_rows<MIB_UDPTABLE_OWNER_PID>(
      udp(AF_INET), runner::PortProto::udp,
      [](const MIB_UDPROW_OWNER_PID& r) {
        return OwnedPort{r.dwOwningPid,
                         {runner::PortProto::udp, address_text(AF_INET, &r.dwLocalAddr),
                          port_of(r.dwLocalPort)}};
      },
      out);
  add_rows<MIB_UDP6TABLE_OWNER_PID>(
      udp(AF_INET6), runner::PortProto::udp,
      [](const MIB_UDP6ROW_OWNER_PID& r) {
        return OwnedPort{r.dwOwningPid,
                         {runner::PortProto::udp, address_text(AF_INET6, r.ucLocalAddr),
                          port_of(r.dwLocalPort)}};
      },
      out);
  return out;
}

}  // namespace ostrel::winproc
