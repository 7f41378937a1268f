// The product's names and version, and the process-wide facts about which
// deliverable is running that code without a processor needs.
#pragma once

namespace product {

inline constexpr const char* name = "Lyrant";
inline constexpr const char* maker = "Orvane";
inline constexpr const char* version = "1.15.2";

// The instrument plug-in sets this once at start-up; the effect plug-in and
// the standalone program leave it false.
void setInstrumentBuild(bool isInstrument);
bool isInstrumentBuild();

// The framework wrapper type (juce::AudioProcessor::WrapperType) of the
// processor constructed last; undefined (0) until a processor sets it.
void setGlobalWrapperType(int wrapperType);
int getGlobalWrapperType();
bool isStandaloneWrapper();

} // namespace product
