// The parameter store of one processor instance.
//
// One record per automatable parameter: identifier and name, the normalised
// value and its default, the engine curve (plain value handed to the
// processor) and the display curve (plain value users and the host see),
// value-text rules, units, lock and meta flags, link groups and keys.
//
// Every stored change goes to the owner as an engine-curve plain value with
// its sample offset, marks the document modified and raises the parameter
// broadcaster. setValue runs on any thread (the audio thread included): it
// takes no lock and allocates nothing. Values, locks and link flags are
// atomics; everything else is written only while parameters are declared.
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <utility>
#include <vector>

// What the store needs of the plug-in core that owns it.
class ParameterHost {
public:
    virtual ~ParameterHost() = default;
    // Every stored change whose engine curve is not "null", synchronously on
    // the thread of the change.
    virtual void notifyParameterChanged(int index, int sampleOffset, float plainValue) = 0;
    // Text of one step of a stepped parameter.
    virtual juce::String getIntValueText(int index, int step) const = 0;
    // Text of a custom-formatted parameter value.
    virtual juce::String getFloatValueText(int index, float plainValue) const = 0;
    virtual int getNumSteps(int index) const = 0;
};

enum CurveType : int {
    kCurveNull = 0,
    kCurveLinear = 1,
    kCurveSquared = 2,
    kCurveSquareRoot = 3,
    kCurveCubed = 4,
    kCurveCubeRoot = 5,
    kCurveEnum = 6,
};

// Value-text kinds of a parameter whose display curve is not "enum".
enum TextKind : int {
    kTextNumber = 0,      // formatValue(plain, decimals) followed by the units
    kTextIntHook = 1,     // the owner's getIntValueText(index, truncated plain)
    kTextFloatHook = 2,   // the owner's getFloatValueText(index, plain)
};

struct CurveMapping {
    int type = kCurveNull;
    float min = 0.0f;
    float max = 1.0f;
};

class ParameterManager {
public:
    virtual ~ParameterManager() = default;

    virtual void resize(int count) = 0;
    virtual int getNumParameters() const = 0;
    virtual void setId(int index, const juce::String& base, int number) = 0;
    virtual void setName(int index, const juce::String& name) = 0;
    virtual void setEngineMapping(int index, int type, float min, float max) = 0;
    virtual void setDisplayMapping(int index, int type, float min, float max, int decimals,
                                   const juce::String& units) = 0;
    virtual void setTextKind(int index, int kind) = 0;
    virtual bool isValid(int index) const = 0;
    virtual int getMetaFlag(int index) const = 0;
    virtual void setMetaFlag(int index, int flag) = 0;
    virtual void setEnumPrefix(int index, const juce::String& prefix) = 0;
    virtual void addLinkGroup(bool sync, const std::vector<int>& members) = 0;
    virtual juce::String getId(int index) const = 0;
    virtual juce::String getName(int index) const = 0;
    virtual juce::String getValueText(int index) const = 0;
    virtual int getNumSteps(int index) const = 0;
    virtual float getValue(int index) const = 0;
    virtual float getDefaultValue(int index) const = 0;
    virtual int findIndex(const std::pair<int, int>& key) const = 0;
    virtual std::pair<int, int> getKey(int index) const = 0;
    virtual float getDisplayMinimum(int index) const = 0;
    virtual float getDisplayMaximum(int index) const = 0;
    virtual float getDefaultPlainValue(int index) const = 0;
    virtual juce::String getUnits(int index) const = 0;
    virtual juce::String getCurveName(int index) const = 0;
    virtual float getPlainValue(int index) const = 0;
    // Whether the owner has been given a value of the parameter (it was set
    // and its engine curve is not "null"), and the engine-curve plain value
    // of its stored value. Any thread.
    virtual bool hasEngineValue(int index) const = 0;
    virtual float getEngineValue(int index) const = 0;
    virtual void setPlainValue(int sampleOffset, int index, float plain) = 0;
    virtual void setDefaultValue(int index, float normalised) = 0;
    virtual void setDefaultStep(int index, int step) = 0;
    virtual bool isAtDefault(int index) const = 0;
    virtual float textToValue(int index, const juce::String& text) const = 0;
    virtual void addKey(int index, const std::pair<int, int>& key) = 0;
    virtual juce::StringArray getIds() const = 0;
    virtual void enableLinkGroup(int group) = 0;
    virtual void disableLinkGroup(int group) = 0;
    virtual void setEngineMappingAndNotify(int index, int type, float min, float max) = 0;
    virtual void setValue(int sampleOffset, int index, float normalised) = 0;
    virtual void setLocked(int index, bool locked) = 0;
    virtual bool isLocked(int index) const = 0;
};

class ParameterManagerImpl final : public ParameterManager {
public:
    // A new, empty store; the caller owns it. The broadcaster, the owner and
    // the modified flag are borrowed and must outlive it.
    static ParameterManagerImpl* create(AsyncCallback* parameterBroadcaster, ParameterHost* core,
                                        DocumentModifiedFlag* modifiedFlag);

    // getId(i) for every parameter, read through the interface.
    static std::vector<juce::String> getIdList(const ParameterManager& manager);

    void resize(int count) override;
    int getNumParameters() const override;
    void setId(int index, const juce::String& base, int number) override;
    void setName(int index, const juce::String& name) override;
    void setEngineMapping(int index, int type, float min, float max) override;
    void setDisplayMapping(int index, int type, float min, float max, int decimals,
                           const juce::String& units) override;
    void setTextKind(int index, int kind) override;
    bool isValid(int index) const override;
    int getMetaFlag(int index) const override;
    void setMetaFlag(int index, int flag) override;
    void setEnumPrefix(int index, const juce::String& prefix) override;
    void addLinkGroup(bool sync, const std::vector<int>& members) override;
    juce::String getId(int index) const override;
    juce::String getName(int index) const override;
    juce::String getValueText(int index) const override;
    int getNumSteps(int index) const override;
    float getValue(int index) const override;
    float getDefaultValue(int index) const override;
    int findIndex(const std::pair<int, int>& key) const override;
    std::pair<int, int> getKey(int index) const override;
    float getDisplayMinimum(int index) const override;
    float getDisplayMaximum(int index) const override;
    float getDefaultPlainValue(int index) const override;
    juce::String getUnits(int index) const override;
    juce::String getCurveName(int index) const override;
    float getPlainValue(int index) const override;
    bool hasEngineValue(int index) const override;
    float getEngineValue(int index) const override;
    void setPlainValue(int sampleOffset, int index, float plain) override;
    void setDefaultValue(int index, float normalised) override;
    void setDefaultStep(int index, int step) override;
    bool isAtDefault(int index) const override;
    float textToValue(int index, const juce::String& text) const override;
    void addKey(int index, const std::pair<int, int>& key) override;
    juce::StringArray getIds() const override;
    void enableLinkGroup(int group) override;
    void disableLinkGroup(int group) override;
    void setEngineMappingAndNotify(int index, int type, float min, float max) override;
    void setValue(int sampleOffset, int index, float normalised) override;
    void setLocked(int index, bool locked) override;
    bool isLocked(int index) const override;

private:
    struct ParameterRecord {
        juce::String id;
        juce::String name;
        std::atomic<bool> linked{false};
        int linkGroup = 0;
        int metaFlag = 0;
        std::atomic<bool> hasBeenSet{false};
        std::atomic<float> value{0.0f};
        CurveMapping engineMapping;
        int textKind = kTextNumber;
        juce::String units;
        CurveMapping displayMapping;
        int decimals = 2;
        float defaultValue = 0.0f;
        juce::String enumPrefix;
        std::atomic<bool> locked{false};
    };

    struct LinkGroup {
        bool sync = false;
        std::vector<int> members;
    };

    ParameterManagerImpl(AsyncCallback* parameterBroadcaster, ParameterHost* core,
                         DocumentModifiedFlag* modifiedFlag);

    void storeValue(ParameterRecord& r, float v);
    void notifyEngine(int sampleOffset, int index);
    void followLinkGroup(int index, float v, int sampleOffset);
    float enumTextToValue(const juce::String& text, int index) const;

    AsyncCallback* const parameterBroadcaster;
    std::vector<ParameterRecord> records;
    std::vector<LinkGroup> linkGroups;
    std::map<std::pair<int, int>, int> keys;
    ParameterHost* const core;
    DocumentModifiedFlag* const modifiedFlag;
};
