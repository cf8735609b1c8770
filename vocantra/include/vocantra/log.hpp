#pragma once

#include <functional>
#include <string_view>

namespace vocantra::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Receives every diagnostic record of the engine. None is installed by default, so records are
// dropped; an embedding program or a test may install one.
using Receiver = std::function<void(Level level, std::string_view target, std::string_view message)>;

// Installs a receiver (an empty one removes it) and gives back the one it replaces.
Receiver set_receiver(Receiver receiver);

// Whether a receiver is installed; lets callers skip formatting records nobody reads.
bool enabled() noexcept;

void write(Level level, std::string_view target, std::string_view message);

std::string_view level_name(Level level) noexcept;

}  // namespace vocantra::log
