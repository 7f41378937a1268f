/*
 * Passes each public call straight to the RendererImpl made by the constructor, so code using the
 * handle needs that class only by name; arguments are not checked at this level.
 */
#include "engine/Renderer.h"

#include "engine/RendererImpl.h"

namespace engine {

Renderer::Renderer() : pimpl(std::make_unique<RendererImpl>()) {}
// Defaulted here and not in the header, because unique_ptr needs the complete RendererImpl to
// delete it.
Renderer::~Renderer() = default;

// Modules already added to voice chains are lost with those chains, so this call comes before the
// ones that fill them.
void Renderer::setVoiceManager(VoiceManager* vm) { pimpl->setVoiceManager(vm); }
// Events are queued even while processing is disabled or numSamples is 0; they then wait for the
// next block that renders.
void Renderer::process(const float** inputs, float** outputs, int numSamples, const std::vector<RenderEvent>& events,
                       bool addToOutputs) {
    pimpl->process(inputs, outputs, numSamples, events, addToOutputs);
}
void Renderer::enableProcessing() { pimpl->enableProcessing(); }
void Renderer::disableProcessing() { pimpl->disableProcessing(); }
void Renderer::setTempo(float bpm) { pimpl->setTempo(bpm); }
void Renderer::setTimeSignature(int numerator, int denominator) { pimpl->setTimeSignature(numerator, denominator); }
void Renderer::setTransportState(bool playing, bool recording) { pimpl->setTransportState(playing, recording); }
void Renderer::setPpqPosition(double ppq) { pimpl->setPpqPosition(ppq); }
void Renderer::setLoop(bool looping, double startPpq, double endPpq) { pimpl->setLoop(looping, startPpq, endPpq); }
void Renderer::setInputEnabled(int channel, bool enabled) { pimpl->setInputEnabled(channel, enabled); }
void Renderer::setOutputEnabled(int channel, bool enabled) { pimpl->setOutputEnabled(channel, enabled); }
void Renderer::stopAllVoices() { pimpl->stopAllVoices(); }
void Renderer::resetAllModules() { pimpl->resetAllModules(); }
Module* Renderer::getModule(int chain, int slot) const { return pimpl->getModule(chain, slot); }
const float* Renderer::getModuleMonitor(int chain, int slot) const { return pimpl->getModuleMonitor(chain, slot); }
int Renderer::getNumActiveVoices() const { return pimpl->getNumActiveVoices(); }
void Renderer::setBlockCallback(BlockCallback* callback) { pimpl->setBlockCallback(callback); }
// May come before or after addModule: a module that wants the rate gets it when added if it is
// already known, otherwise from this call.
void Renderer::setSampleRate(float rate) { pimpl->setSampleRate(rate); }
void Renderer::registerModuleType(int typeId, ModuleCreator create) { pimpl->registerModuleType(typeId, create); }
int Renderer::addModule(int typeId, int chain, int slot) { return pimpl->addModule(typeId, chain, slot); }
void Renderer::connect(int srcChain, int srcSlot, int srcPort, int dstChain, int dstSlot, int dstInput) {
    pimpl->connect(srcChain, srcSlot, srcPort, dstChain, dstSlot, dstInput);
}
void Renderer::configure(int chain, int slot, const ModuleSetting* setting) { pimpl->configure(chain, slot, setting); }
void Renderer::addUnsharedBuffer(int slot, int port) { pimpl->addUnsharedBuffer(slot, port); }
// Replaces the whole channel table, so mapInput and setInputEnabled have to follow it. A false
// result leaves no input channels at all.
bool Renderer::setNumInputs(int n) { return pimpl->setNumInputs(n); }
// The same holds for the output table, with mapOutput and setOutputEnabled.
bool Renderer::setNumOutputs(int n) { return pimpl->setNumOutputs(n); }
int Renderer::getNumInputs() const { return pimpl->getNumInputs(); }
int Renderer::getNumOutputs() const { return pimpl->getNumOutputs(); }
void Renderer::mapInput(int channel, int slot, int port) { pimpl->mapInput(channel, slot, port); }
void Renderer::mapOutput(int channel, int slot, int port) { pimpl->mapOutput(channel, slot, port); }
void Renderer::linkChains(int chain, int otherChain) { pimpl->linkChains(chain, otherChain); }
void Renderer::setPitchFunction(float (*fn)(float)) { pimpl->setPitchFunction(fn); }
const char* Renderer::getVersionString() const { return pimpl->getVersionString(); }

}  // namespace engine
