#pragma once
// What every fuzz target shares: the registered types, a quiet engine, the source tree's assets.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/core/core.h"

namespace tf::fuzz {

// Registers every component type and task once per process.
void Init();
// assets/ of the source tree.
const std::filesystem::path& Assets();
// An engine that logs nowhere, its asset folders set to Assets().
engine::EngineOptions QuietOptions();
void UseAssets(engine::Engine& e);
// The input as text.
inline std::string_view Text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}
// Stops the run with a message: a property the target checks does not hold.
[[noreturn]] void Broken(const char* what, std::string_view detail);

}  // namespace tf::fuzz
