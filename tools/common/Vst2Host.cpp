/*
 * Hosts a VST 2 plug-in loaded with dlopen: the constructor loads the module, `create` calls its
 * entry point and opens the effect, and the other methods pass opcodes to the effect's dispatcher
 * or to processReplacing. The single callback finds its host through effect->user once that is
 * set, and through the thread-local `creating` while VSTPluginMain runs. The methods that dispatch
 * or process dereference effect_, so `create` must succeed before they are called. The destructor
 * closes the effect before unloading the module.
 */
#include "tools/common/Vst2Host.h"

#include <cstring>
#include <dlfcn.h>

namespace torvik {

using namespace vst;

namespace {

using Entry = AEffect* (*)(audioMasterCallback);

// The host being created: VSTPluginMain asks for the host version before any effect exists.
thread_local Vst2Host* creating = nullptr;

// effect->user is still null while the effect is being built, so the fallback is needed. With no
// host the answer is 0.
VstIntPtr hostCallback(AEffect* effect, int op, int, VstIntPtr, void*, float) {
    Vst2Host* host = effect != nullptr && effect->user != nullptr ? static_cast<Vst2Host*>(effect->user) : creating;
    return host != nullptr ? host->answer(op) : 0;
}

} // namespace

Vst2Host::Vst2Host(const std::string& path, int hostVersion) : hostVersion_(hostVersion) {
    // RTLD_NOW resolves every symbol at load time, so an unresolved symbol fails here with
    // dlerror's text.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module_ == nullptr) error_ = dlerror();
}

Vst2Host::~Vst2Host() {
    if (effect_ != nullptr) effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
    if (module_ != nullptr) dlclose(module_);
}

bool Vst2Host::exports(const char* symbol) const { return module_ != nullptr && dlsym(module_, symbol) != nullptr; }

AEffect* Vst2Host::create() {
    auto entry = reinterpret_cast<Entry>(dlsym(module_, "VSTPluginMain"));
    if (entry == nullptr) return nullptr;
    // Set before the entry point runs so that a version question asked inside VSTPluginMain
    // reaches this host. Cleared afterwards.
    creating = this;
    AEffect* e = entry(&hostCallback);
    creating = nullptr;
    if (e != nullptr) {
        // user is set before effOpen so that callbacks made during the open reach this host
        // through the effect.
        e->user = this;
        effect_ = e;
        dispatch(effOpen);
    }
    return e;
}

VstIntPtr Vst2Host::answer(int op) {
    // Only version questions are counted and answered; every other opcode gets 0.
    if (op != audioMasterVersion) return 0;
    ++log.versionQuestions;
    return hostVersion_;
}

VstIntPtr Vst2Host::dispatch(int op, int index, VstIntPtr value, void* ptr, float opt) {
    return effect_->dispatcher(effect_, op, index, value, ptr, opt);
}

std::string Vst2Host::text(int op, int index) {
    char buffer[512];
    // Only the first byte is cleared. A plug-in that writes nothing gives an empty string, and an
    // unterminated write is cut at 512 bytes by strnlen.
    std::memset(buffer, 0x5A, sizeof buffer);
    buffer[0] = '\0';
    dispatch(op, index, 0, buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

int Vst2Host::canDo(const char* what) { return static_cast<int>(dispatch(effCanDo, 0, 0, const_cast<char*>(what))); }

VstIntPtr Vst2Host::arrange(int ins, int outs) {
    // A speaker arrangement is a header followed by one record per speaker.
    struct Arrangement {
        // Zeroed, aligned room for the header plus eight speaker records.
        alignas(VstSpeakerArrangement) unsigned char bytes[sizeof(VstSpeakerArrangement) +
                                                           8 * sizeof(VstSpeakerProperties)]{};
        explicit Arrangement(int channels) {
            auto* a = reinterpret_cast<VstSpeakerArrangement*>(bytes);
            // One channel is mono, two are stereo, and any other count is user-defined.
            a->type = channels == 1 ? kSpeakerArrMono : channels == 2 ? kSpeakerArrStereo : kSpeakerArrUserDefined;
            a->numChannels = channels;
        }
        VstSpeakerArrangement* get() { return reinterpret_cast<VstSpeakerArrangement*>(bytes); }
    } in(ins), out(outs);
    return dispatch(effSetSpeakerArrangement, 0, reinterpret_cast<VstIntPtr>(in.get()), out.get());
}

std::vector<unsigned char> Vst2Host::chunk(bool programOnly) {
    void* data = nullptr;
    // Index 1 asks for the current program only. The plug-in keeps its own buffer, so the bytes
    // are copied out.
    const VstIntPtr size = dispatch(effGetChunk, programOnly ? 1 : 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const unsigned char*>(data);
    return std::vector<unsigned char>(bytes, bytes + size);
}

VstIntPtr Vst2Host::setChunk(const std::vector<unsigned char>& bytes, bool programOnly) {
    // The copy gives the plug-in a non-const pointer without touching the caller's bytes.
    std::vector<unsigned char> copy = bytes;
    return dispatch(effSetChunk, programOnly ? 1 : 0, static_cast<VstIntPtr>(copy.size()), copy.data());
}

void Vst2Host::resume(float rate, int blockSize) {
    // Rate and block size are set before mainsChanged 1 starts processing.
    dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effMainsChanged, 0, 1);
}

void Vst2Host::suspend() { dispatch(effMainsChanged, 0, 0); }

void Vst2Host::process(std::vector<std::vector<float>>& in, std::vector<std::vector<float>>& out) {
    std::vector<float*> ins, outs;
    for (auto& c : in) ins.push_back(c.data());
    for (auto& c : out) outs.push_back(c.data());
    // The sample count comes from the first input channel, so `in` must not be empty and every
    // buffer must be at least that long.
    effect_->processReplacing(effect_, ins.data(), outs.data(), static_cast<int>(in.front().size()));
}

void Vst2Host::process(float** in, float** out, int samples) { effect_->processReplacing(effect_, in, out, samples); }

} // namespace torvik
