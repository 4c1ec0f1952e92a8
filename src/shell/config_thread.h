#pragma once
// Builds the shell configuration on a thread of its own with an 8 MiB stack,
// as start-up does before the window opens.

#include <cstddef>
#include <functional>

#include "config.h"
#include "result.h"

namespace brinvel {

inline constexpr std::size_t kConfigThreadStack = 8u << 20;

using ConfigBuilder = std::function<ShellConfig(AssetTable)>;

// Runs `build` on the thread and waits for it. Fails with "unable to create
// thread with 8MiB stack: …" when the thread cannot start, and with a line
// saying that the configuration failed during its creation when `build` throws.
Result<ShellConfig> build_config_on_thread(AssetTable assets, const ConfigBuilder& build = build_shell_config);

}  // namespace brinvel
