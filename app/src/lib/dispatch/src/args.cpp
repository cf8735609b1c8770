/*
 * Finds a decoded argument by linear search; a declared but absent one gives an empty slot, not a
 * throw.
 */
#include "murtavine/app/dispatch/args.hpp"

#include <stdexcept>
#include <string>

namespace murtavine::app::dispatch {

const std::any& Args::slot(std::string_view key) const {
  for (const auto& [k, v] : slots_) {
    if (k == key) return v;
  }
  throw std::out_of_range("argument not declared: " + std::string(key));
}

}  // namespace murtavine::app::dispatch
