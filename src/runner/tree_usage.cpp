#include "runner/tree_usage.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel::runner {

std::string_view proto_name(PortProto proto) {
  return proto == PortProto::tcp ? "tcp" : "udp";
}

std::string usage_json(const std::vector<CommandUsage>& usage) {
  using Json = nlohmann::ordered_json;
  Json out = Json::array();
  for (const CommandUsage& u : usage) {
    Json ports = Json::array();
    for (const ListeningPort& p : u.ports) {
      Json port = Json::object();
      port["proto"] = proto_name(p.proto);
      port["address"] = p.address;
      port["port"] = p.port;
      ports.push_back(std::move(port));
    }
    Json entry = Json::object();
    entry["id"] = u.id;
    entry["cpu"] = std::round(u.cpu * 10) / 10;
    entry["memory"] = u.memory;
    entry["processes"] = u.processes;
    entry["ports"] = std::move(ports);
    out.push_back(std::move(entry));
  }
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void normalise_ports(std::vector<ListeningPort>& ports) {
  std::sort(ports.begin(), ports.end());
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
}

}  // namespace ostrel::runner
