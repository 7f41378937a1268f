/*
 * Implements three small modules: one flags an all-zero output as silent, one outputs a chain
 * number and a note index, and one records to a WAV file. In the recorder, prepare opens the file
 * and reserves room for the header, process appends 16-bit samples and counts them, and the
 * destructor returns to the front to fill in the header from that count. registerUtility makes the
 * three available to the factory.
 */
#include "engine/ug/Utility.h"

#include <new>

#include "engine/EngineMath.h"
#include "engine/ModuleFactory.h"
#include "engine/RendererImpl.h"
#include "engine/VoiceManager.h"

namespace engine {

// ----------------------------------------------------------------- UGBuffer

bool UGBuffer::prepare() {
    if (!silenceDetection || !renderer) return true;
    const float* b = outputs.buffer(0);
    int length = renderer->getSubBlockSize();
    if (length > kSubBlockMax) length = kSubBlockMax;
    for (int i = 0; i < length; ++i) {
        // Written as a negated comparison so that NaN also counts as sound. With a length of 0 the
        // loop does not run and the output is marked silent.
        if (!(b[i] == 0.0f)) return true;
    }
    outputs.setSilent(0);
    return true;
}

void UGBuffer::handleMessage(const RenderEvent& e) {
    if (e.type == kEvSilenceDetection) silenceDetection = e.isSilenceDetection();
}

// ------------------------------------------------------------- UGChainState

void UGChainState::bindPorts() {
    outputs.bind(0, &out0);
    outputs.bind(1, &out1);
    // Converted once, at binding, while the index in the note is fetched again in each prepare.
    chainNumber = static_cast<float>(chainIndex);
}

bool UGChainState::prepare() {
    indexInNote = static_cast<float>(getIndexInNote());
    outputs.setConstant(0);
    outputs.setConstant(1);
    return true;
}

void UGChainState::process(int) {
    outputs.put(0, chainNumber);
    outputs.put(1, indexInNote);
}

// ---------------------------------------------------------------- UGDbgDump

namespace {

// Lowest byte first: 44100 is 0xAC44 and becomes 44 AC 00 00 in four bytes.
void putLE(unsigned char* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}

// The 44-byte PCM header of a 16-bit mono file at 44100 Hz, field by field.
void makeHeader(unsigned char* h, uint32_t dataBytes) {
    const unsigned char riff[4] = {'R', 'I', 'F', 'F'};
    const unsigned char wave[4] = {'W', 'A', 'V', 'E'};
    const unsigned char fmt[4] = {'f', 'm', 't', ' '};
    const unsigned char data[4] = {'d', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) {
        h[i] = riff[i];
        h[8 + i] = wave[i];
        h[12 + i] = fmt[i];
        h[36 + i] = data[i];
    }
    // The RIFF size leaves out the first 8 bytes of the file, hence 44 - 8 = 36 plus the data: 100
    // samples give 200 data bytes and a size of 236.
    putLE(h + 4, 36u + dataBytes, 4);
    putLE(h + 16, 16u, 4);
    putLE(h + 20, 1u, 2);
    putLE(h + 22, 1u, 2);
    putLE(h + 24, 44100u, 4);
    putLE(h + 28, 88200u, 4);
    putLE(h + 32, 2u, 2);
    putLE(h + 34, 16u, 2);
    putLE(h + 40, dataBytes, 4);
}

}  // namespace

UGDbgDump::UGDbgDump() {
    numInputs = 1;
    active = true;
    wantsBlockCalls = true;
    alwaysActive = true;
}

UGDbgDump::~UGDbgDump() {
    if (!file) return;
    unsigned char header[44];
    makeHeader(header, 2u * static_cast<uint32_t>(samplesWritten));
    if (std::fseek(file, 0, SEEK_SET) == 0) std::fwrite(header, 1, sizeof header, file);
    std::fclose(file);
}

bool UGDbgDump::beginBlock() {
    markerPending = true;
    return true;
}

bool UGDbgDump::prepare() {
    stride = inputs.stride(0);
    // Mode 1 marks the first sample after each beginBlock; mode 2 also marks the first sample
    // after each prepare.
    if (mode == 2) markerPending = true;
    if (!file) {
        char name[32];
        std::snprintf(name, sizeof name, "dbgdump%i.wav", static_cast<int>(slot));
        file = std::fopen(name, "wb");
        // file stays null here, so the next prepare tries to open it again.
        if (!file) return false;
        const unsigned char placeholder[44] = {};
        std::fwrite(placeholder, 1, sizeof placeholder, file);
    }
    return true;
}

void UGDbgDump::writeSample(int32_t v) {
    const uint16_t bits = static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFFu);
    const unsigned char bytes[2] = {static_cast<unsigned char>(bits & 0xFFu),
                                    static_cast<unsigned char>(bits >> 8)};
    std::fwrite(bytes, 1, 2, file);
}

int32_t UGDbgDump::voiceOccupancy() const {
    const VoiceManager* vm = renderer ? renderer->getVoiceManager() : nullptr;
    if (!vm || vm->getNumVoices() <= 0) return 0;
    int64_t count = 0;
    for (int v = 0; v < vm->getNumVoices(); ++v) count += vm->isVoiceActive(v) ? 1 : 0;
    // The product is formed in 64 bits before the division: 8 active voices of 32 give 8191.
    return static_cast<int32_t>(count * 32767 / vm->getNumVoices());
}

void UGDbgDump::process(int n) {
    if (!file) return;
    // The destructor computes the data size from this counter, so each mode has to write exactly n
    // samples.
    samplesWritten += n;
    switch (mode) {
    case 1:
    case 2:
        for (int i = 0; i < n; ++i) {
            writeSample(markerPending ? 10000 : -10000);
            markerPending = false;
        }
        break;
    case 3: {
        const int32_t v = voiceOccupancy();
        for (int i = 0; i < n; ++i) writeSample(v);
        break;
    }
    default:
        for (int i = 0; i < n; ++i) {
            writeSample(saturatingFloatToInt(*in * 32767.0f * gain));
            in += stride;
        }
        break;
    }
}

void UGDbgDump::handleMessage(const RenderEvent& e) {
    if (e.type == kEvValue) gain = e.getValue();
    else if (e.type == kEvDebugMode) mode = e.getDebugMode();
}

// ------------------------------------------------------------- registration

namespace {
template <class T>
Module* createUtilityModule() {
    // Yields null instead of throwing when memory runs out, so whoever calls the creator has to
    // expect a null module.
    return new (std::nothrow) T();
}
}  // namespace

void registerUtility(ModuleFactory& factory) {
    factory.registerType(0, &createUtilityModule<UGDbgDump>);
    factory.registerType(6, &createUtilityModule<UGBuffer>);
    factory.registerType(30, &createUtilityModule<UGChainState>);
}

}  // namespace engine
