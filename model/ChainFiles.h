#pragma once

#include "model/ModelChain.h"
#include "model/TubeFamily.h"

#include <string>

namespace torvik {

// Loads every block of a chain with the files it takes at a running rate (chooseBlockFile), runs
// it at that rate and gives it the gain and tone positions. Answers the first refusal, or an
// empty text once the chain is ready.
std::string loadChainAtRate(ModelChain& chain, const std::string& folder, TubeFamily family, double rate, unsigned gain,
                            unsigned tone);

} // namespace torvik
