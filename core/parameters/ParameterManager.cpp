/*
 * Holds each parameter as a normalised value from 0 to 1 and converts it on demand, through the
 * engine curve for the owner and through the display curve for texts and plain values. A change
 * enters by setValue, which filters it, stores it, passes it to notifyEngine and then spreads it
 * over an enabled link group. Text and plain input is first turned back into a normalised value.
 * resize must come before the other declaration calls, because it replaces all records and the
 * accessors index them without a range check.
 */
#include "core/parameters/ParameterManager.h"

#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/ValueCurves.h"

#include <algorithm>
#include <cmath>

namespace {

// Step count reported for every display curve other than enum: the largest 32-bit int.
constexpr int kContinuousSteps = 2147483647;

void fullFence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// Step of an enum curve with k = max truncated: min(k, truncate((k + 1) * v)),
// the product rounded to float first.
int enumStep(float v, float max) {
    const int k = static_cast<int>(max);
    const float product = static_cast<float>(k + 1) * v;
    // With max 3, v = 0.5 gives 4 * 0.5 = 2, while v = 1 gives 4, which the min brings back to the
    // last step, 3.
    return std::min(k, static_cast<int>(product));
}

// False for "null" and for numbers outside the enum; notifyEngine does not call the owner for such
// an engine curve.
bool hasPlainValue(int type) { return type >= kCurveLinear && type <= kCurveEnum; }

// Normalised value to plain value through a curve; 0 for "null" and unknown types.
float toPlain(const CurveMapping& m, float v) {
    switch (m.type) {
    case kCurveLinear: return linearToPlain(v, m.min, m.max);
    case kCurveSquared: return squaredToPlain(v, m.min, m.max);
    case kCurveSquareRoot: return squareRootToPlain(v, m.min, m.max);
    case kCurveCubed: return cubedToPlain(v, m.min, m.max);
    case kCurveCubeRoot: return cubeRootToPlain(v, m.min, m.max);
    // Enum results are whole step numbers counted from 0; m.min plays no part here.
    case kCurveEnum: return static_cast<float>(enumStep(v, m.max));
    default: return 0.0f;
    }
}

// Plain value to normalised value for the continuous curves (types 1-5).
float fromPlain(const CurveMapping& m, float x) {
    switch (m.type) {
    case kCurveLinear: return plainToLinear(x, m.min, m.max);
    case kCurveSquared: return plainToSquared(x, m.min, m.max);
    case kCurveSquareRoot: return plainToSquareRoot(x, m.min, m.max);
    case kCurveCubed: return plainToCubed(x, m.min, m.max);
    case kCurveCubeRoot: return plainToCubeRoot(x, m.min, m.max);
    // NaN marks a type without an inverse here. It fails the finite check in textToValue, which
    // then falls back to the current value.
    default: return std::nanf("");
    }
}

// Lower case, leading white space removed, every ignored character removed.
juce::String normaliseEnumText(const juce::String& text, const juce::String& ignored) {
    juce::String s = text.toLowerCase();
    int start = 0;
    const int length = s.length();
    // Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    while (start < length && (s[start] == ' ' || (s[start] >= 9 && s[start] <= 13)))
        ++start;
    return s.substring(start).removeCharacters(ignored);
}

} // namespace

int stepFromValue(const ParameterReader& reader, int index) {
    const int n = reader.getNumSteps(index);
    const float product = reader.getValue(index) * static_cast<float>(n);
    // A value of 1 makes the product equal n, one past the last step, hence the min. With n = 4,
    // 0.6 gives 2.4 and so step 2.
    return std::min(n - 1, static_cast<int>(product));
}

ParameterManagerImpl* ParameterManagerImpl::create(AsyncCallback* parameterBroadcaster, ParameterHost* core,
                                                   DocumentModifiedFlag* modifiedFlag) {
    return new ParameterManagerImpl(parameterBroadcaster, core, modifiedFlag);
}

ParameterManagerImpl::ParameterManagerImpl(AsyncCallback* parameterBroadcaster, ParameterHost* core,
                                           DocumentModifiedFlag* modifiedFlag)
    : parameterBroadcaster(parameterBroadcaster), core(core), modifiedFlag(modifiedFlag) {}

std::vector<juce::String> ParameterManagerImpl::getIdList(const ParameterManager& manager) {
    std::vector<juce::String> ids;
    const int n = manager.getNumParameters();
    // A negative count cast to size_t would be huge and make reserve throw; with the max, the
    // result is an empty list.
    ids.reserve(static_cast<size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        ids.push_back(manager.getId(i));
    return ids;
}

// ---- declaration

void ParameterManagerImpl::resize(int count) { records = std::vector<ParameterRecord>(static_cast<size_t>(count)); }
int ParameterManagerImpl::getNumParameters() const { return static_cast<int>(records.size()); }

// A negative number leaves the base alone as the id. Any other is appended, 0 included: "gain"
// with 2 becomes "gain2".
void ParameterManagerImpl::setId(int index, const juce::String& base, int number) {
    records[index].id = number < 0 ? base : base + juce::String(number);
}

void ParameterManagerImpl::setName(int index, const juce::String& name) { records[index].name = name; }

// Only replaces the curve. The owner gets a value through it at the next notification, or at once
// with setEngineMappingAndNotify.
void ParameterManagerImpl::setEngineMapping(int index, int type, float min, float max) {
    records[index].engineMapping = {type, min, max};
}

void ParameterManagerImpl::setDisplayMapping(int index, int type, float min, float max, int decimals,
                                             const juce::String& units) {
    auto& r = records[index];
    r.displayMapping = {type, min, max};
    r.decimals = decimals;
    r.units = units;
}

void ParameterManagerImpl::setTextKind(int index, int kind) { records[index].textKind = kind; }
bool ParameterManagerImpl::isValid(int index) const { return index >= 0 && index < getNumParameters(); }
int ParameterManagerImpl::getMetaFlag(int index) const { return records[index].metaFlag; }
void ParameterManagerImpl::setMetaFlag(int index, int flag) { records[index].metaFlag = flag; }
void ParameterManagerImpl::setEnumPrefix(int index, const juce::String& prefix) { records[index].enumPrefix = prefix; }

// The group's number is its position in linkGroups, which enableLinkGroup and disableLinkGroup
// take. A record remembers a single group, so a change to a parameter listed in two spreads to the
// one added last. Declaring a group links nothing yet; enableLinkGroup does that.
void ParameterManagerImpl::addLinkGroup(bool sync, const std::vector<int>& members) {
    const int group = static_cast<int>(linkGroups.size());
    linkGroups.push_back({sync, members});
    for (int m : members)
        records[m].linkGroup = group;
}

void ParameterManagerImpl::setDefaultValue(int index, float normalised) { records[index].defaultValue = normalised; }

// Divides by the engine curve's max, so the engine mapping must be set first, with a max other
// than 0. With max 4, step 1 becomes 0.25, which enumStep reads back as truncate(5 * 0.25) = 1.
void ParameterManagerImpl::setDefaultStep(int index, int step) {
    records[index].defaultValue = static_cast<float>(step) / records[index].engineMapping.max;
}

// A key that is already taken keeps its first parameter, since emplace leaves an existing entry
// alone. One parameter may have several keys.
void ParameterManagerImpl::addKey(int index, const std::pair<int, int>& key) { keys.emplace(key, index); }

// ---- reading

juce::String ParameterManagerImpl::getId(int index) const { return records[index].id; }
juce::String ParameterManagerImpl::getName(int index) const { return records[index].name; }

juce::String ParameterManagerImpl::getValueText(int index) const {
    const auto& r = records[index];
    const float v = r.value.load();
    // An enum display curve takes precedence over textKind: the owner supplies the text by step
    // number.
    if (r.displayMapping.type == kCurveEnum)
        return core->getIntValueText(index, enumStep(v, r.displayMapping.max));
    const float plain = toPlain(r.displayMapping, v);
    switch (r.textKind) {
    case kTextNumber: return formatValue(plain, r.decimals) + r.units;
    // The cast truncates toward zero, so a plain value of 2.9 asks for the text of 2.
    case kTextIntHook: return core->getIntValueText(index, static_cast<int>(plain));
    case kTextFloatHook: return core->getFloatValueText(index, plain);
    default: return {};
    }
}

int ParameterManagerImpl::getNumSteps(int index) const {
    const auto& m = records[index].displayMapping;
    // Both ends count: min 0 and max 3 make 4 steps.
    if (m.type == kCurveEnum)
        return static_cast<int>(m.max - m.min) + 1;
    return kContinuousSteps;
}

float ParameterManagerImpl::getValue(int index) const { return records[index].value.load(); }
float ParameterManagerImpl::getDefaultValue(int index) const { return records[index].defaultValue; }

int ParameterManagerImpl::findIndex(const std::pair<int, int>& key) const {
    auto it = keys.find(key);
    return it == keys.end() ? -1 : it->second;
}

// The map is keyed the other way round, so this walks all of it. Of several keys for one parameter
// the smallest is returned, and {0, 0} when there is none.
std::pair<int, int> ParameterManagerImpl::getKey(int index) const {
    for (const auto& [key, i] : keys)
        if (i == index)
            return key;
    return {0, 0};
}

float ParameterManagerImpl::getDisplayMinimum(int index) const { return records[index].displayMapping.min; }
float ParameterManagerImpl::getDisplayMaximum(int index) const { return records[index].displayMapping.max; }

float ParameterManagerImpl::getDefaultPlainValue(int index) const {
    return toPlain(records[index].displayMapping, records[index].defaultValue);
}

juce::String ParameterManagerImpl::getUnits(int index) const { return records[index].units; }

juce::String ParameterManagerImpl::getCurveName(int index) const {
    // Indexed by CurveType, so the order must follow the enum's values. A type outside the table
    // yields an empty string.
    static const char* const names[] = {"null", "linear", "squared", "squareroot", "cubed", "cuberoot", "enum"};
    const int type = records[index].displayMapping.type;
    return type >= 0 && type <= kCurveEnum ? juce::String(names[type]) : juce::String();
}

float ParameterManagerImpl::getPlainValue(int index) const {
    return toPlain(records[index].displayMapping, records[index].value.load());
}

// A fresh record reads 0 just like one that was set to 0; hasBeenSet tells the two apart.
bool ParameterManagerImpl::hasEngineValue(int index) const {
    return records[index].hasBeenSet.load() && hasPlainValue(records[index].engineMapping.type);
}

// Takes the same stored value as getPlainValue, but through the engine curve: this is the number
// notifyEngine hands to the owner.
float ParameterManagerImpl::getEngineValue(int index) const {
    return toPlain(records[index].engineMapping, records[index].value.load());
}

bool ParameterManagerImpl::isAtDefault(int index) const {
    return approximatelyEqual(records[index].value.load(), records[index].defaultValue);
}

juce::StringArray ParameterManagerImpl::getIds() const {
    juce::StringArray ids;
    for (const auto& r : records)
        ids.add(r.id);
    return ids;
}

bool ParameterManagerImpl::isLocked(int index) const { return records[index].locked.load(); }

// ---- text entry

float ParameterManagerImpl::textToValue(int index, const juce::String& text) const {
    // Only computes a normalised value; nothing is stored until the caller passes the result to
    // setValue.
    const auto& r = records[index];
    const float current = r.value.load();
    float result;
    if (r.displayMapping.type >= kCurveLinear && r.displayMapping.type <= kCurveCubeRoot) {
        result = fromPlain(r.displayMapping, text.getFloatValue());
    } else if (r.displayMapping.type == kCurveEnum) {
        result = enumTextToValue(text, index);
        // A negative result is enumTextToValue's sign for "no step matches".
        if (result < 0.0f)
            result = current;
    } else {
        result = current;
    }
    // Must come before the clamp, because std::clamp returns a NaN unchanged.
    if (!std::isfinite(result))
        result = current;
    return std::clamp(result, 0.0f, 1.0f);
}

float ParameterManagerImpl::enumTextToValue(const juce::String& text, int index) const {
    // The prefix is dropped character by character rather than as a whole word, together with
    // spaces and plus signs, from both the typed text and the step texts. That way "+ 12" matches
    // "12".
    const juce::String ignored = records[index].enumPrefix + " +";
    const int n = core->getNumSteps(index);
    if (n <= 0)
        return -1.0f;
    const juce::String typed = normaliseEnumText(text, ignored);
    // With n = 5, step 2 becomes 0.5, which an enum curve with max 4 reads back as truncate(5 *
    // 0.5) = 2. With n = 1 the division is 0 / 0, and the finite check in textToValue then keeps
    // the current value.
    const auto valueOf = [n](int i) { return static_cast<float>(i) / static_cast<float>(n - 1); };
    // Whole matches are tried over all steps before any beginning is accepted. Otherwise typing
    // "saw" would pick an earlier "saw 2" over a later "saw".
    for (int i = 0; i < n; ++i)
        if (normaliseEnumText(core->getIntValueText(index, i), ignored) == typed)
            return valueOf(i);
    for (int i = 0; i < n; ++i)
        if (normaliseEnumText(core->getIntValueText(index, i), ignored).startsWith(typed))
            return valueOf(i);
    return -1.0f;
}

// ---- changes

void ParameterManagerImpl::storeValue(ParameterRecord& r, float v) {
    r.value.store(v);
    fullFence();
}

// Reads the value back from the record, so callers must store it first. It runs on the thread of
// the change.
void ParameterManagerImpl::notifyEngine(int sampleOffset, int index) {
    const auto& r = records[index];
    if (hasPlainValue(r.engineMapping.type) && core != nullptr)
        core->notifyParameterChanged(index, sampleOffset, toPlain(r.engineMapping, r.value.load()));
    // setModified ignores repeats by itself; testing first spares its atomic exchange on each
    // further change.
    if (modifiedFlag != nullptr && !modifiedFlag->isModified())
        modifiedFlag->setModified(true);
    if (parameterBroadcaster != nullptr)
        parameterBroadcaster->trigger();
}

void ParameterManagerImpl::setValue(int sampleOffset, int index, float v) {
    auto& r = records[index];
    // A NaN or an infinity (from a host, a MIDI mapping or a text) would reach
    // the engine's recursive states and never leave them: ignore it.
    if (!std::isfinite(v))
        return;
    if (r.locked.load())
        return;
    v = std::clamp(v, 0.0f, 1.0f);
    // The first value is passed on even if it equals the initial 0, because the owner has not
    // received it yet.
    if (!r.hasBeenSet.load()) {
        r.hasBeenSet.store(true);
        storeValue(r, v);
        notifyEngine(sampleOffset, index);
    } else {
        const float old = r.value.load();
        if (approximatelyEqual(old, v))
            return;
        storeValue(r, v);
        // With max 3, going from 0.5 to 0.6 stays on step 2 (2.0 and 2.4 truncated). getValue then
        // returns 0.6, but the owner, the modified flag, the broadcaster and the link group are
        // all left out.
        if (r.engineMapping.type == kCurveEnum && enumStep(old, r.engineMapping.max) == enumStep(v, r.engineMapping.max))
            return; // same step: stored silently
        notifyEngine(sampleOffset, index);
    }
    if (r.linked.load())
        followLinkGroup(index, v, sampleOffset);
}

// Writes to the members directly instead of through setValue, so one linked member does not set
// off another round through the group. After setValue, the parameter the change came from already
// holds v and is skipped by the equality test.
void ParameterManagerImpl::followLinkGroup(int index, float v, int sampleOffset) {
    const int group = records[index].linkGroup;
    if (group < 0 || group >= static_cast<int>(linkGroups.size()))
        return;
    for (int m : linkGroups[static_cast<size_t>(group)].members) {
        auto& member = records[m];
        // A locked parameter ignores every new value, from its group too.
        if (member.locked.load())
            continue;
        if (member.hasBeenSet.load() && approximatelyEqual(member.value.load(), v))
            continue;
        // An enum member already on the step that v selects keeps its own value; setValue would
        // store the new one.
        if (member.engineMapping.type == kCurveEnum
            && enumStep(member.value.load(), member.engineMapping.max) == enumStep(v, member.engineMapping.max))
            continue;
        member.hasBeenSet.store(true);
        storeValue(member, v);
        notifyEngine(sampleOffset, m);
    }
}

void ParameterManagerImpl::setPlainValue(int sampleOffset, int index, float x) {
    if (!std::isfinite(x))
        return; // as in setValue: never a NaN or an infinity
    const auto& m = records[index].displayMapping;
    // Position of x within the display range, which the switch then bends back by the inverse of
    // the curve. On 0..100, x = 25 gives 0.25; the squared case makes that 0.5, the square-root
    // case 0.0625.
    float t = std::clamp((x - m.min) / (m.max - m.min), 0.0f, 1.0f);
    switch (m.type) {
    case kCurveSquared: t = std::pow(t, 0.5f); break;
    case kCurveSquareRoot: t = t * t; break;
    case kCurveCubed: t = std::pow(t, kOneThirdF); break;
    case kCurveCubeRoot: t = t * t * t; break;
    // Linear and enum curves use the position as it is: 2 on an enum of 0..4 gives 0.5, and
    // enumStep returns truncate(5 * 0.5) = 2.
    default: break;
    }
    setValue(sampleOffset, index, t);
}

void ParameterManagerImpl::enableLinkGroup(int group) {
    if (group < 0 || group >= static_cast<int>(linkGroups.size()))
        return;
    const auto& members = linkGroups[static_cast<size_t>(group)].members;
    if (members.empty())
        return;
    // The first member leads: with sync, the others take its value at once. Without sync, they
    // keep their own values until a linked member's change spreads.
    const int first = members.front();
    records[first].linked.store(true);
    if (linkGroups[static_cast<size_t>(group)].sync)
        followLinkGroup(first, records[first].value.load(), 0);
    // Flagged only after the alignment, so that until then a change to one of these members does
    // not spread over the group.
    for (size_t i = 1; i < members.size(); ++i)
        records[members[i]].linked.store(true);
}

void ParameterManagerImpl::disableLinkGroup(int group) {
    if (group < 0 || group >= static_cast<int>(linkGroups.size()))
        return;
    // Only the flags drop. Values stay, and each record keeps its group number, so the group can
    // be enabled again.
    for (int m : linkGroups[static_cast<size_t>(group)].members)
        records[m].linked.store(false);
}

// The normalised value stays and is sent again through the new curve: 0.5 on a linear range
// changed from 0..1 to 0..10 now reaches the owner as 5. Locks are not consulted and the link
// group does not follow.
void ParameterManagerImpl::setEngineMappingAndNotify(int index, int type, float min, float max) {
    setEngineMapping(index, type, min, max);
    notifyEngine(0, index);
}

void ParameterManagerImpl::setLocked(int index, bool locked) {
    auto& r = records[index];
    // Setting the state it already has ends here, without any notification.
    if (r.locked.exchange(locked) == locked)
        return;
    fullFence();
    // The value is unchanged, but this also marks the document modified and raises the
    // broadcaster, which is how a lock change becomes known.
    notifyEngine(0, index);
}
