/*
 * Formats one position poll as a single JSON line, keeping the keys in the order they are added.
 */
#include "run/watch.h"

#include <nlohmann/json.hpp>

#include "run/text.h"

namespace enc::run {

std::string WatchLine(const PositionSample& sample, const PositionScale& scale,
                      const Reason& failure) {
  nlohmann::ordered_json line;
  line["timeMs"] = sample.timeMs;
  if (!sample.ok) {
    // The reason is cleaned first because dump() throws on invalid UTF-8 by default.
    line["error"] = ValidUtf8(failure.Empty() ? "the position could not be read" : failure.en);
    return line.dump();
  }
  line["position"] = sample.position;
  if (sample.hasSpeed) {
    line["speed"] = sample.speed;
    line["unit"] = scale.linear ? "m/s" : "rpm";
  }
  return line.dump();
}

}  // namespace enc::run
