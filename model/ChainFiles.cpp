/*
 * Loads the four blocks of one chain in order from the files chosen for the running rate, then
 * sets that rate and the gain and tone positions, answering the first refusal's message or an
 * empty text.
 */
#include "model/ChainFiles.h"

#include "model/ModelFileNames.h"

namespace torvik {

std::string loadChainAtRate(ModelChain& chain, const std::string& folder, TubeFamily family, double rate, unsigned gain,
                            unsigned tone) {
    // The rate is truncated to a whole number for file choice, so 44100.7 looks for 44100's files.
    const long fileRate = static_cast<long>(rate);
    auto load = [&](auto& block, int index) {
        const BlockFile file = chooseBlockFile(folder, family, index, fileRate);
        return block.loadModel(file.path, file.fileRate);
    };
    // Each later load runs only if every earlier one was accepted, so later blocks are left
    // untouched after a refusal.
    LoadResult r = load(chain.b1(), 1);
    if (r) r = load(chain.b2(), 2);
    if (r) r = load(chain.b3(), 3);
    if (r) r = load(chain.b4(), 4);
    if (!r) return r.message;
    // The rate and positions are applied only after all four loads succeed; block 3 takes its
    // single position.
    chain.setSampleRate(rate);
    chain.b1().setGainPosition(gain);
    chain.b2().setGainPosition(gain);
    chain.b3().applyPosition();
    chain.b4().setTonePosition(tone);
    return chain.isReady() ? std::string() : "model files did not give every block a position";
}

} // namespace torvik
