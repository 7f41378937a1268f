/*
 * Turns the live document (attributes, parameter values, sections) into a Program element and
 * back, and keeps the copies that Compare, a temporary backup and the "already loaded" test need.
 * Loads meet in setProgramValues, which checks the element, counts the load and sets everything
 * under the lock; callers then settle the modified mark, run the validators and broadcast. A host
 * state takes this in two steps: applyProgramValues, then finishValuesLoad with the number the
 * first returned. The end of the file packs an element into a binary chunk and unpacks it.
 */
#include "core/presets/DocumentState.h"

#include "core/parameters/ActionHandler.h"
#include "core/presets/DocumentSections.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/parameters/ParameterManager.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetXml.h"
#include "core/files/FileSystem.h"
#include "core/files/SettingsFile.h"
#include "core/parameters/UndoHistory.h"
#include "core/parameters/ValueCurves.h"

#include <cstring>
#include <stdexcept>
#include <utility>

// ---- PresetAttributes ----------------------------------------------------

juce::String PresetAttributes::getName() const {
    const juce::ScopedLock sl(lock);
    return name;
}
juce::String PresetAttributes::getAuthor() const {
    const juce::ScopedLock sl(lock);
    return author;
}
juce::String PresetAttributes::getTags() const {
    const juce::ScopedLock sl(lock);
    return tags;
}
juce::String PresetAttributes::getNotes() const {
    const juce::ScopedLock sl(lock);
    return notes;
}
juce::String PresetAttributes::getUrl() const {
    const juce::ScopedLock sl(lock);
    return url;
}

// An equal value sends no message. The message goes out after the lock is released, so sending it
// never holds up a thread that reads an attribute.
void PresetAttributes::store(juce::String& field, const juce::String& s) {
    {
        const juce::ScopedLock sl(lock);
        if (field == s)
            return;
        field = s;
    }
    sendChangeMessage();
}

void PresetAttributes::setName(const juce::String& s) { store(name, s); }
void PresetAttributes::setAuthor(const juce::String& s) { store(author, s); }
void PresetAttributes::setTags(const juce::String& s) { store(tags, s); }
void PresetAttributes::setNotes(const juce::String& s) { store(notes, s); }
void PresetAttributes::setUrl(const juce::String& s) { store(url, s); }

void PresetAttributes::reset(const juce::String& newAuthor) {
    bool changed = false;
    {
        const juce::ScopedLock sl(lock);
        // Compared before the fields are overwritten, so that a reset sends one message for all
        // five fields, or none when they already had these values.
        changed = name != presets::kUntitledName || author != newAuthor || tags.isNotEmpty() || notes.isNotEmpty() ||
                  url.isNotEmpty();
        name = presets::kUntitledName;
        author = newAuthor;
        tags = {};
        notes = {};
        url = {};
    }
    if (changed)
        sendChangeMessage();
}

// ---- DocumentState -------------------------------------------------------

namespace {

// The text of this exception is what applyProgramValues hands back as its error.
[[noreturn]] void throwInvalid() {
    throw std::runtime_error(presets::kInvalidPresetData);
}

// The value a load gives parameter i from a Parameters element (by id, else
// by name, else the default); `key` and `text` say where it came from (empty
// for the default).
presetxml::StoredValue storedValue(const ParameterManager& parameters, const juce::XmlElement& values, int i,
                                   juce::String* key = nullptr, juce::String* text = nullptr) {
    auto name = parameters.getId(i);
    if (!values.hasAttribute(name))
        name = parameters.getName(i);
    // With neither id nor name present the default counts as a normal value, not a replaced one,
    // and key and text stay as the caller passed them.
    if (name.isEmpty() || !values.hasAttribute(name))
        return {parameters.getDefaultValue(i), false};
    const auto stored = values.getStringAttribute(name);
    if (key != nullptr)
        *key = name;
    if (text != nullptr)
        *text = stored;
    // NaN, infinities and values out of range: the same for every load.
    return presetxml::readStoredValue(stored, parameters.getDefaultValue(i));
}

} // namespace

// parameters and parameterChanger must not be null, since they are used without a test.
// modifiedFlag, undoHistory, sections and actionHandler may be null; the steps that need them are
// then left out.
DocumentState::DocumentState(juce::PropertySet* settings, DocumentModifiedFlag* modifiedFlag,
                             filesystem::PresetFileParser* parser, ParameterManager* parameters,
                             ParameterChanger* parameterChanger, UndoHistory* undoHistory,
                             DocumentSections* sections, int version, ActionHandler* actionHandler)
    : settings(settings), modifiedFlag(modifiedFlag), parser(parser), parameters(parameters),
      parameterChanger(parameterChanger), undoHistory(undoHistory), actionHandler(actionHandler),
      sections(sections), version(version) {}

DocumentState::~DocumentState() = default;

void DocumentState::setModified(bool b) {
    if (modifiedFlag != nullptr)
        modifiedFlag->setModified(b);
}

// Without a flag the document counts as unmodified.
bool DocumentState::isModified() const {
    return modifiedFlag != nullptr && modifiedFlag->isModified();
}

void DocumentState::setCompareProgram(ElementPtr program) {
    const juce::ScopedLock sl(lock);
    compareProgram = std::move(program);
}

// Sets the parameters with meta flag 0 first, then those with flag 1; one with another flag keeps
// its value. With the flags 1, 0, 1 the order is parameter 1, then 0, then 2. valueOf is called
// just before each value is set, once for each parameter set.
template <typename ValueOf>
void DocumentState::setParametersInTwoPasses(ValueOf valueOf) {
    const int n = parameters->getNumParameters();
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i)
            if (parameters->getMetaFlag(i) == pass)
                parameterChanger->setValue(i, 0, valueOf(i));
}

// Captures the document as a new element. The URL, the mark and the parked edit are read under the
// same lock as the values, so that they belong together. A modified document gives no parked edit,
// because it is itself the edit. Callers that already hold the lock may call this, as a
// juce::CriticalSection can be entered again by its own thread.
std::shared_ptr<juce::XmlElement> DocumentState::createProgramElement(juce::String* url, bool* modified,
                                                                    ElementPtr* parked) {
    const juce::ScopedLock sl(lock);
    if (url != nullptr)
        *url = attributes.getUrl();
    if (modified != nullptr)
        *modified = isModified();
    if (parked != nullptr)
        *parked = isModified() ? nullptr : compareProgram;
    presetxml::ScopedCLocale cLocale;
    auto program = std::make_shared<juce::XmlElement>("Program");
    program->setAttribute("Version", version);
    program->setAttribute("Application", presets::kApplication);
    program->setAttribute("Name", attributes.getName());
    program->setAttribute("Author", attributes.getAuthor());
    program->setAttribute("Notes", attributes.getNotes());
    program->setAttribute("Tags", attributes.getTags());
    program->setAttribute("AppVersion", presets::kAppVersion);
    auto* values = new juce::XmlElement("Parameters");
    // The program owns the element from here on, so the raw pointer stays good for the loop below.
    program->prependChildElement(values);
    for (int i = 0; i < parameters->getNumParameters(); ++i)
        values->setAttribute(parameters->getId(i), static_cast<double>(parameters->getValue(i)));
    if (sections != nullptr)
        sections->writeSections(*program);
    return program;
}

// The caller holds the lock. The element is checked before anything changes; a throw after that
// leaves a half-loaded document, which the caller has to reset.
void DocumentState::setProgramValues(const juce::XmlElement& program, const juce::String& url) {
    const auto* values = presetxml::findChild(program, "Parameters");
    if (!presetxml::hasTag(program, "Program") || values == nullptr)
        throwInvalid();

    // Counted after the checks and before the first change. A refused element leaves the number
    // alone, say at 7, while a load that fails half-way has moved it to 8: applyProgramValues
    // tells the two apart by this.
    ++valuesLoads;
    attributes.setUrl(url);
    attributes.setName(program.getStringAttribute("Name"));
    attributes.setAuthor(program.getStringAttribute("Author"));
    attributes.setNotes(program.getStringAttribute("Notes"));
    attributes.setTags(program.getStringAttribute("Tags"));

    // The list describes one load only, so what the load before left is dropped.
    replacedValues.clear();
    setParametersInTwoPasses([&](int i) {
        juce::String key, text;
        const auto stored = storedValue(*parameters, *values, i, &key, &text);
        if (stored.replaced)
            replacedValues.add(presetxml::describeReplacedValue(key, text, stored));
        return stored.value;
    });

    // The sections come after the parameters, so a failure here finds the new values already set.
    if (sections != nullptr && !sections->readSections(program))
        throwInvalid();
}

// Keeps the element a load came from and, beside it, the document as captured right after. Call it
// once the values are set, or the capture would hold the old ones. Null forgets both, and
// holdsProgram then answers false.
void DocumentState::rememberLoad(ElementPtr from) {
    loadedFrom = std::move(from);
    loadedAs = loadedFrom != nullptr ? createProgramElement() : nullptr;
}

// Called with the lock held. It counts as a load of its own, so a finishValuesLoad still to come
// for an earlier one does nothing.
void DocumentState::setDefaultValues() {
    ++valuesLoads;
    rememberLoad(nullptr);
    setModified(false);
    attributes.reset(GlobalSettings::getAuthor(settings));
    if (sections != nullptr)
        sections->resetSections();
    setParametersInTwoPasses([&](int i) { return parameters->getDefaultValue(i); });
    // Cleared again, so that the mark ends off whatever setting the values did to it.
    setModified(false);
}

// The null leaves the remembered load as it is: after toggleCompare has brought the saved program
// back, holdsProgram can still recognise the file.
void DocumentState::applyProgram(const juce::XmlElement& program, const juce::String& url) {
    applyProgram(program, url, nullptr, false);
}

// Returns false only when `wanted` says no. A validator that refuses throws with the new values
// already in place; loadProgram, toggleCompare and restoreBackup catch that and reset to the
// default.
bool DocumentState::applyProgram(const juce::XmlElement& program, const juce::String& url, const ElementPtr* loaded,
                                 bool modified, const std::function<bool()>* wanted) {
    {
        const juce::ScopedLock sl(lock);
        // Asked under the lock and ahead of the first change, so a load no longer wanted leaves
        // the document untouched.
        if (wanted != nullptr && *wanted && !(*wanted)())
            return false;
        setProgramValues(program, url);
        if (loaded != nullptr)
            rememberLoad(*loaded);
        // With the values: a state captured meanwhile pairs them with their mark.
        setModified(modified);
    }
    // The validators run without this call holding the lock.
    for (auto* v : validators)
        if (!v->validate())
            throwInvalid();

    // Set once more, in case a validator changed the mark.
    setModified(modified);
    broadcast();
    return true;
}

// Loads a preset and makes its element the saved program that Compare returns to. After a false
// the saved program and the parked edit stay as they were; after an exception the document is at
// its defaults and the exception goes on to the caller.
bool DocumentState::loadProgram(ElementPtr program, const juce::String& url, const std::function<bool()>& wanted) {
    try {
        if (program == nullptr)
            throwInvalid();
        if (!applyProgram(*program, url, &program, false, &wanted))
            return false;
        // Moved only now, because applyProgram still reads the element and remembers it through
        // the pointer.
        savedProgram = std::move(program);
        setCompareProgram(nullptr);
        return true;
    } catch (...) {
        resetToDefault();
        throw;
    }
}

void DocumentState::resetToDefault() {
    const juce::ScopedLock sl(lock);
    setDefaultValues();
    // Captured after the defaults are set, so that Compare leads back to them.
    savedProgram = createProgramElement();
    compareProgram = nullptr;
    setModified(false);
    broadcast();
}

// First half of a host state load: values only, with no validators, no saved program and no
// broadcast. Errors are returned, not thrown. An element refused at the checks returns before
// `changed` is set; a failure further on sets the defaults and reports both the change and the
// error.
DocumentState::ValuesLoad DocumentState::applyProgramValues(const juce::XmlElement& program,
                                                            const juce::String& url, bool modified, ElementPtr parked,
                                                            const std::function<void()>& whileLocked) {
    const juce::ScopedLock sl(lock);
    ValuesLoad load;
    const uint64_t before = valuesLoads.load();
    try {
        setProgramValues(program, url);
        // No preset file element stands behind these values, so picking the same preset afterwards
        // loads it again.
        rememberLoad(nullptr);
    } catch (const std::exception& e) {
        load.error = e.what();
        if (valuesLoads.load() == before)
            return load;  // refused before anything changed
        setDefaultValues();
        modified = false;
        parked = nullptr;
    }
    load.replacedValues = replacedValues;
    setModified(modified);
    // With the values: a state captured meanwhile never pairs them with the document before's parked edit.
    compareProgram = modified ? nullptr : std::move(parked);
    // A backup taken earlier belongs to a document that is now gone; restoreBackup sees this and
    // leaves the host's state in place.
    backupValid.store(false);
    load.changed = true;
    load.number = valuesLoads.load();
    // Still under the lock, so the caller can store something of its own that a capture must not
    // see apart from these values.
    if (whileLocked)
        whileLocked();
    return load;
}

// Second half, given the number from the first. If a state loaded as number 4 and a preset has
// since made it 5, the call for 4 returns without touching the saved program. A validator's
// refusal resets the document and throws.
void DocumentState::finishValuesLoad(ElementPtr saved, uint64_t loadNumber) {
    if (valuesLoads.load() != loadNumber)
        return;  // a later load owns the document now
    savedProgram = std::move(saved);
    for (auto* v : validators) {
        if (!v->validate()) {
            resetToDefault();
            throwInvalid();
        }
    }
    broadcast();
}

// Compares what a load would set, not the text. A parameter absent from one element and stored at
// its default in the other counts as equal. Without a Parameters child on either side the answer
// is true.
bool DocumentState::valuesDiffer(const juce::XmlElement& program, const juce::XmlElement& preset) const {
    const auto* values = presetxml::findChild(program, "Parameters");
    const auto* presetValues = presetxml::findChild(preset, "Parameters");
    if (values == nullptr || presetValues == nullptr)
        return true;
    for (int i = 0; i < parameters->getNumParameters(); ++i) {
        // A load sets the parameters of meta pass 0 and 1 only.
        const int pass = parameters->getMetaFlag(i);
        if (pass != 0 && pass != 1)
            continue;
        // The number form gives a float back exactly; a load keeps a stored
        // value that is equal as the store counts equal (within 1e-6).
        if (!approximatelyEqual(storedValue(*parameters, *values, i).value,
                                storedValue(*parameters, *presetValues, i).value))
            return true;
    }
    return false;
}

// Hands the list over and empties it, so the same replacements are not reported twice.
juce::StringArray DocumentState::takeReplacedValues() {
    const juce::ScopedLock sl(lock);
    return std::exchange(replacedValues, {});
}

bool DocumentState::holdsProgram(const juce::XmlElement& program, const juce::String& url) {
    const juce::ScopedLock sl(lock);
    if (isModified() || url.isEmpty() || attributes.getUrl() != url || loadedFrom == nullptr || loadedAs == nullptr)
        return false;
    // The file changed since it was loaded or saved, or a value changed
    // without the modified mark: the sound may differ from the file.
    return loadedFrom->isEquivalentTo(&program, true) && createProgramElement()->isEquivalentTo(loadedAs.get(), true);
}

// Makes the document as it stands the saved program, and `written`, the file's element, the one
// holdsProgram compares with. The parked edit and the undo history go, since both belong to the
// time before the save.
void DocumentState::markSaved(ElementPtr written) {
    {
        const juce::ScopedLock sl(lock);
        savedProgram = createProgramElement();
        rememberLoad(std::move(written));
        setModified(false);
        compareProgram = nullptr;
    }
    if (undoHistory != nullptr)
        undoHistory->clear();
}

// Switches between the saved program and the edit. From a modified document the edit is parked,
// the saved program applied and the mark cleared; the next call finds no mark, applies the parked
// edit and sets the mark again. A parked edit equal to the saved program does nothing.
void DocumentState::toggleCompare() {
    try {
        // Captured first, because applying the saved program overwrites the edit.
        ElementPtr current = createProgramElement();
        if (isModified()) {
            if (savedProgram == nullptr)
                return;
            setCompareProgram(current);
            applyProgram(*savedProgram, attributes.getUrl());
            setModified(false);
            if (undoHistory != nullptr)
                undoHistory->setCompareMode(0);
        } else if (compareProgram != nullptr &&
                   (savedProgram == nullptr || !savedProgram->isEquivalentTo(compareProgram.get(), true))) {
            // This copy of the pointer keeps the element alive while it is applied, even if
            // compareProgram is replaced meanwhile.
            const auto parked = compareProgram;
            applyProgram(*parked, attributes.getUrl(), nullptr, true);
            setCompareProgram(nullptr);
            if (undoHistory != nullptr)
                undoHistory->setCompareMode(1);
        }
    } catch (...) {
        resetToDefault();
    }
}

// Captures the current values anew and shares the other elements by pointer. Only one backup
// exists: a new one takes the place of the old.
void DocumentState::saveBackup() {
    const juce::ScopedLock sl(lock);
    backup.reset();
    auto b = std::make_unique<Backup>();
    b->url = attributes.getUrl();
    b->modified = isModified();
    b->current = createProgramElement();
    b->saved = savedProgram;
    b->compare = compareProgram;
    b->loadedFrom = loadedFrom;
    b->loadedAs = loadedAs;
    backup = std::move(b);
    // Set once the new backup is in place; applyProgramValues clears it.
    backupValid.store(true);
    if (undoHistory != nullptr)
        undoHistory->takeSnapshot();
}

// Gives the document as it was at saveBackup, by the same rule for the parked edit as
// createProgramElement. Null when there is no backup or a host state has replaced the document
// since.
DocumentState::ElementPtr DocumentState::getBackupProgram(juce::String* url, bool* modified,
                                                          ElementPtr* parked) const {
    const juce::ScopedLock sl(lock);
    if (backup == nullptr || !backupValid.load())
        return nullptr;
    if (url != nullptr)
        *url = backup->url;
    if (modified != nullptr)
        *modified = backup->modified;
    if (parked != nullptr)
        *parked = backup->modified ? nullptr : backup->compare;
    return backup->current;
}

void DocumentState::restoreBackup() {
    if (backup == nullptr)
        return;
    // Taken out before the test, so a backup is used up by this call even when it no longer
    // applies.
    const auto b = std::move(backup);
    if (!backupValid.exchange(false))
        return;  // the host replaced the document since: it stays
    try {
        applyProgram(*b->current, b->url, nullptr, b->modified);
        savedProgram = b->saved;
        {
            const juce::ScopedLock sl(lock);
            // Put back by hand, because applyProgram was given no element to remember.
            compareProgram = b->compare;
            loadedFrom = b->loadedFrom;
            loadedAs = b->loadedAs;
        }
        if (undoHistory != nullptr)
            undoHistory->restoreSnapshot();
    } catch (...) {
        resetToDefault();
    }
}

// The backup and the browser folder follow the move whatever the current document is. The result
// is true only when the document's own URL changed.
bool DocumentState::followMove(const juce::String& from, const juce::String& to) {
    const juce::ScopedLock sl(lock);
    if (backup != nullptr)
        backup->url = filesystem::movedUrl(backup->url, from, to);
    browserFolderUrl = filesystem::movedUrl(browserFolderUrl, from, to);
    const auto url = attributes.getUrl();
    const auto moved = filesystem::movedUrl(url, from, to);
    if (moved == url)
        return false;
    attributes.setUrl(moved);
    return true;
}

bool DocumentState::fileReplaced(const juce::String& url) {
    const juce::ScopedLock sl(lock);
    // A document without a file has an empty URL too, and would match an empty argument.
    if (url.isEmpty())
        return false;
    // The backup may be of that file while the current document is another, so it is dealt with
    // before the early return. Marked modified, it comes back as an unsaved document.
    if (backup != nullptr && backup->url == url) {
        backup->url = {};
        backup->modified = true;
    }
    if (attributes.getUrl() != url)
        return false;
    attributes.setUrl({});
    setModified(true);
    return true;
}

std::shared_ptr<juce::XmlElement> DocumentState::createPartsetElement(const PartsetDescriptor& descriptor) {
    const juce::ScopedLock sl(lock);
    presetxml::ScopedCLocale cLocale;
    auto partset = std::make_shared<juce::XmlElement>("Partset");
    partset->setAttribute("Version", version);
    partset->setAttribute("Application", presets::kApplication);
    descriptor.writeParameters(*partset);
    return partset;
}

// The change goes through the action handler, not setProgramValues: the load count, the URL and
// the saved program stay. A null action ends the call without a broadcast.
void DocumentState::applyPartset(const juce::XmlElement& partset, const PartsetDescriptor& descriptor) {
    if (!presetxml::hasTag(partset, "Partset") || presetxml::findChild(partset, "Parameters") == nullptr)
        throwInvalid();
    std::shared_ptr<AbstractAction> action = descriptor.readParameters(partset);
    if (action == nullptr)
        return;
    if (actionHandler != nullptr)
        actionHandler->perform(action, false);
    broadcast();
}

// ---- Version attribute and state chunk -----------------------------------

int getVersionAttribute(const juce::XmlElement& element) {
    return element.getIntAttribute("Version", 0);
}

void setVersionAttribute(juce::XmlElement& element, int v) {
    element.setAttribute("Version", v);
}

// Layout: the four mark bytes, the text length in four bytes with the lowest first, the UTF-8 text
// and a terminating zero that the length leaves out. A text of 300 bytes stores 44, 1, 0, 0 and
// makes a block of 309 bytes.
void writeStateChunk(const juce::XmlElement& element, juce::MemoryBlock& out) {
    const auto text = presetxml::toFileText(element);
    const char* utf8 = text.toRawUTF8();
    const auto n = static_cast<uint32_t>(std::strlen(utf8));
    out.setSize(static_cast<size_t>(n) + 9, false);
    auto* bytes = static_cast<uint8_t*>(out.getData());
    std::memcpy(bytes, "VC2!", 4);
    // Written byte by byte, so the order does not depend on the processor.
    bytes[4] = static_cast<uint8_t>(n);
    bytes[5] = static_cast<uint8_t>(n >> 8);
    bytes[6] = static_cast<uint8_t>(n >> 16);
    bytes[7] = static_cast<uint8_t>(n >> 24);
    std::memcpy(bytes + 8, utf8, static_cast<size_t>(n) + 1);
}

// Returns how many text bytes follow the 8-byte header, or 0 when the block is null, too short,
// wrongly marked or has an empty text.
size_t stateChunkTextSize(const void* data, size_t size) {
    if (data == nullptr || size <= 8)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (std::memcmp(bytes, "VC2!", 4) != 0)
        return 0;
    // Widened to 64 bits before the shifts, so that a high top byte cannot overflow an int.
    const uint64_t n = static_cast<uint64_t>(bytes[4]) | (static_cast<uint64_t>(bytes[5]) << 8) |
                       (static_cast<uint64_t>(bytes[6]) << 16) | (static_cast<uint64_t>(bytes[7]) << 24);
    const uint64_t available = static_cast<uint64_t>(size) - 8;
    // The stored length is capped by what the block holds: in a block of 100 bytes a stored 500
    // becomes 92. If a zero byte then lies at offset 40 of the text, the result is 40.
    const uint64_t length = n < available ? n : available;
    // The text ends at its terminator when one lies inside the block.
    const auto* text = reinterpret_cast<const char*>(bytes + 8);
    const auto* nul = static_cast<const char*>(std::memchr(text, 0, static_cast<size_t>(length)));
    return nul != nullptr ? static_cast<size_t>(nul - text) : static_cast<size_t>(length);
}

std::unique_ptr<juce::XmlElement> readStateChunk(const void* data, size_t size) {
    const size_t used = stateChunkTextSize(data, size);
    if (used == 0)
        return nullptr;
    // The length goes with the pointer, so a block cut off before its terminating zero can still
    // be handed on.
    return presetxml::parseUntrusted(static_cast<const char*>(data) + 8, used);
}
