// A record of every frame and bus transaction, for tests and the command-line tool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace enc {

struct TraceEntry {
  int64_t timeUs = 0;
  std::string link;       // "pulse" or "two-wire"
  std::string operation;  // "read", "write", "select", "read-byte", "write-byte", "write-stop"
  uint32_t command = 0;   // pulse-link command byte; two-wire: device address byte
  uint32_t address = 0;   // register address or number
  uint32_t data = 0;      // value written or read
  bool ok = false;
};

struct LinkTrace {
  bool enabled = true;
  size_t limit = 200000;  // oldest half dropped past this, so a long run cannot grow without bound
  std::vector<TraceEntry> entries;
  void Add(TraceEntry e) {
    if (!enabled) return;
    if (entries.size() >= limit) entries.erase(entries.begin(), entries.begin() + limit / 2);
    entries.push_back(std::move(e));
  }
};

}  // namespace enc
