#pragma once

#include <cstdlib>

namespace lensmoor::test {

// Points ALSA at the tests' configuration (the tone plugin and nothing
// else). ALSA reads its configuration on first use: call this before.
inline void useTestAlsaConfiguration() { setenv("ALSA_CONFIG_PATH", LENSMOOR_ALSA_TEST_CONFIG, 1); }

}  // namespace lensmoor::test
