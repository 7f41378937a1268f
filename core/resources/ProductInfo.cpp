/*
 * Keeps two process-wide values, the build kind and the wrapper type, in atomics, so that threads
 * may set and read them without a lock; the standalone test compares the last wrapper type stored,
 * and is false until one is.
 */
#include "core/resources/ProductInfo.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace product {

namespace {
std::atomic<bool> instrumentBuild{false};
std::atomic<int> globalWrapperType{static_cast<int>(juce::AudioProcessor::wrapperType_Undefined)};
} // namespace

void setInstrumentBuild(bool isInstrument)
{
    instrumentBuild.store(isInstrument);
}

bool isInstrumentBuild()
{
    return instrumentBuild.load();
}

void setGlobalWrapperType(int wrapperType)
{
    globalWrapperType.store(wrapperType);
}

int getGlobalWrapperType()
{
    return globalWrapperType.load();
}

bool isStandaloneWrapper()
{
    return getGlobalWrapperType() == static_cast<int>(juce::AudioProcessor::wrapperType_Standalone);
}

} // namespace product
