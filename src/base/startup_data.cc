/*
 * Copies the items of a list text into strings that no longer depend on it.
 */
#include "base/startup_data.h"

namespace dtk {

std::vector<std::string> parseStartupItems(std::string_view text) {
  std::vector<std::string> items;
  items.reserve(kStartupItemCount);
  forEachStartupItem(text, [&items](std::string_view item) { items.emplace_back(item); });
  return items;
}

}  // namespace dtk
