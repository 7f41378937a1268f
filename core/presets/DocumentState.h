// The preset being edited: its descriptive attributes, the conversion
// between the live parameters and Program XML, the saved ("A") and parked
// ("B") snapshots for A/B compare, and the backup kept while a browser is
// open. Also the host state chunk ("VC2!", length, XML text, zero byte).
#pragma once

#include "core/parameters/Broadcaster.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ActionHandler;
class DocumentSections;
class ParameterChanger;
class ParameterManager;
class PartsetDescriptor;
class UndoHistory;

namespace filesystem {
class PresetFileParser;
}

namespace presets {
inline constexpr int kDocumentVersion = 6;
inline constexpr const char* kApplication = "Lyrant";
inline constexpr const char* kAppVersion = "1.15.2";
// The name of the default document (New).
inline constexpr const char* kUntitledName = "untitled preset";
inline constexpr const char* kInvalidPresetData =
    "Lyrant preset could not be loaded because the specified file does not appear to contain valid preset data.";
} // namespace presets

// The descriptive texts of the document. Setters send an (asynchronous)
// change message only when the text changes. Any thread: the host's state
// capture reads them while the message thread may change them.
class PresetAttributes : public juce::ChangeBroadcaster {
public:
    juce::String getName() const;
    void setName(const juce::String& s);
    juce::String getAuthor() const;
    void setAuthor(const juce::String& s);
    juce::String getTags() const;
    void setTags(const juce::String& s);
    juce::String getNotes() const;
    void setNotes(const juce::String& s);
    juce::String getUrl() const;
    void setUrl(const juce::String& s);

    // Untitled ("untitled preset"), the author given, no tags, notes or URL.
    void reset(const juce::String& author);

private:
    void store(juce::String& field, const juce::String& s);

    juce::CriticalSection lock;
    juce::String name{presets::kUntitledName};
    juce::String author;
    juce::String tags;
    juce::String notes;
    juce::String url;
};

class DocumentState : public Broadcaster {
public:
    using ElementPtr = std::shared_ptr<const juce::XmlElement>;

    class Validator {
    public:
        virtual ~Validator() = default;
        virtual bool validate() = 0;
    };

    DocumentState(juce::PropertySet* settings, DocumentModifiedFlag* modifiedFlag,
                  filesystem::PresetFileParser* parser, ParameterManager* parameters,
                  ParameterChanger* parameterChanger, UndoHistory* undoHistory, DocumentSections* sections,
                  int version, ActionHandler* actionHandler);
    ~DocumentState() override;

    PresetAttributes& getAttributes() { return attributes; }
    const PresetAttributes& getAttributes() const { return attributes; }

    // With `url` and `modified`, also the document's URL and modified mark,
    // and with `parked` the edit A/B parked while the saved side is shown
    // (what A/B brings back; null when there is none or the document is
    // marked, as an edit then replaces it), all read under the same lock as
    // the values.
    std::shared_ptr<juce::XmlElement> createProgramElement(juce::String* url = nullptr, bool* modified = nullptr,
                                                           ElementPtr* parked = nullptr);
    // Throws std::runtime_error with the invalid-data message.
    void applyProgram(const juce::XmlElement& program, const juce::String& url);
    // Applies and remembers the element as the saved state and as the
    // preset content the values came from (see holdsProgram); on failure the
    // document is reset to its default and the error rethrown. With `wanted`,
    // asked under the lock the values are set under (which a whole program
    // set on another thread takes too): false leaves the document untouched
    // and returns false.
    bool loadProgram(ElementPtr program, const juce::String& url, const std::function<bool()>& wanted = {});
    void resetToDefault();

    // Whether the document is already what loading `program` (the content
    // the preset `url` holds now) would make it: not modified, that URL,
    // `program` equivalent to the content the last preset load took (or the
    // last save wrote), and every value and attribute still what that load
    // or save left. A host state, the default document, a file changed since
    // and a change without the modified mark (an automated value and an undo
    // back to the load, say) all answer false: the preset is loaded again.
    bool holdsProgram(const juce::XmlElement& program, const juce::String& url);

    // A whole program the host sets on its own thread, loaded in two steps.
    // First, on any thread: the attributes and the parameter values (what
    // the sound and the host read), marked modified as `modified` says (the
    // sound differs from the preset it names); a browser's backup taken
    // before is not restored any more (cancelling it keeps the host's
    // document). An element that is no Program with Parameters changes
    // nothing; a section that fails leaves the default document, not
    // modified. Either way `error` says why. A host state is no preset's
    // content: the preset it names, picked afterwards, is loaded again
    // (holdsProgram).
    struct ValuesLoad {
        bool changed = false;
        uint64_t number = 0;  // of this load, when changed
        juce::String error;
        juce::StringArray replacedValues;  // as takeReplacedValues
    };
    // `whileLocked` runs once the values changed, still under the document's
    // lock (no other whole-document load can come in between). `parked`, an
    // edit A/B parked when the state was saved, becomes the one A/B brings
    // back, with the values (only for an unmarked sound; null: none).
    ValuesLoad applyProgramValues(const juce::XmlElement& program, const juce::String& url, bool modified,
                                  ElementPtr parked = nullptr, const std::function<void()>& whileLocked = {});
    // Whether loading `program` would set any parameter to another value
    // than loading `preset` does: each value read as a load reads it, equal
    // as the parameter store counts values equal. Any thread.
    bool valuesDiffer(const juce::XmlElement& program, const juce::XmlElement& preset) const;
    // Then, on the message thread: unless the values were loaded again after
    // load `loadNumber`, remembers `saved` as the saved state (the parked
    // edit stays as the values load set it), checks the
    // validators and tells the listeners. Throws the invalid-data message when
    // a validator fails (the document is then reset).
    void finishValuesLoad(ElementPtr saved, uint64_t loadNumber);
    // The stored values the last program load did not take as they were
    // (presetxml::readStoredValue), one "Name \"text\" -> value (why)" each;
    // cleared by the call.
    juce::StringArray takeReplacedValues();
    // The document was written to its file as `written` (null: unknown, so
    // that the next pick of the preset loads the file again).
    void markSaved(ElementPtr written = nullptr);
    void toggleCompare();
    void saveBackup();
    void restoreBackup();
    // The browsing ended with a choice: nothing is brought back any more
    // (restoreBackup keeps the document, getBackupProgram is null).
    void dropBackup() { backupValid.store(false); }
    bool hasBackup() const { return backup != nullptr; }
    // The program restoreBackup() would bring back, with its URL, its
    // modified mark and its parked edit (as createProgramElement): null
    // without a backup, or when a host state replaced the document since
    // (restoring then keeps the document as it is).
    ElementPtr getBackupProgram(juce::String* url = nullptr, bool* modified = nullptr,
                                ElementPtr* parked = nullptr) const;

    std::shared_ptr<juce::XmlElement> createPartsetElement(const PartsetDescriptor& descriptor);
    // Throws std::runtime_error with the invalid-data message.
    void applyPartset(const juce::XmlElement& partset, const PartsetDescriptor& descriptor);

    // The document follows its file when the library file or folder `from`
    // moved to `to` (filesystem::movedUrl): its URL, the backup's URL (what
    // cancelling a browser brings back) and the browser's folder. True when
    // the document's own URL changed.
    bool followMove(const juce::String& from, const juce::String& to);
    // The library file `url` now holds another preset (the browser moved or
    // copied one over it): the document, or the backup, that pointed at it
    // keeps its sound but has no file any more and counts as modified, so
    // that Save asks where (it overwrote the preset put there). True when
    // the document's own URL was it.
    bool fileReplaced(const juce::String& url);

    void setBrowserFolderUrl(const juce::String& url) { browserFolderUrl = url; }
    juce::String getBrowserFolderUrl() const { return browserFolderUrl; }
    void addValidator(Validator* validator) { validators.push_back(validator); }

    filesystem::PresetFileParser* getParser() const { return parser; }
    ElementPtr getSavedProgram() const { return savedProgram; }
    bool isComparing() const { return compareProgram != nullptr; }
    // Counts the loads of whole documents (presets, states, the default, a
    // browser's restore): a change means the document was replaced since.
    uint64_t getLoadCount() const { return valuesLoads.load(); }
    int getVersion() const { return version; }

private:
    struct Backup {
        juce::String url;
        bool modified = false;
        ElementPtr current;
        ElementPtr saved;
        ElementPtr compare;
        ElementPtr loadedFrom;
        ElementPtr loadedAs;
    };

    void setModified(bool b);
    bool isModified() const;
    // Under `lock`: a state capture on another thread reads it.
    void setCompareProgram(ElementPtr program);
    // Under `lock`: the attributes and values of a program; throws.
    void setProgramValues(const juce::XmlElement& program, const juce::String& url);
    void setDefaultValues();
    // Under `lock`: `from` is the preset content the present values were
    // taken from (null: none), as holdsProgram compares them.
    void rememberLoad(ElementPtr from);
    // applyProgram that, on success, remembers `loaded` as the content the
    // values came from and leaves the document marked `modified` (both under
    // the same lock as the values); false, and nothing changed, when
    // `wanted` (may be null) says no under that lock.
    bool applyProgram(const juce::XmlElement& program, const juce::String& url, const ElementPtr* loaded,
                      bool modified, const std::function<bool()>* wanted = nullptr);
    // Sets the parameters of each meta pass (flag 0, then 1).
    template <typename ValueOf>
    void setParametersInTwoPasses(ValueOf valueOf);

    juce::CriticalSection lock;
    juce::PropertySet* const settings;
    DocumentModifiedFlag* const modifiedFlag;
    filesystem::PresetFileParser* const parser;
    ParameterManager* const parameters;
    ParameterChanger* const parameterChanger;
    UndoHistory* const undoHistory;
    ActionHandler* const actionHandler;
    DocumentSections* const sections;
    PresetAttributes attributes;
    const int version;
    ElementPtr savedProgram;
    // The edit A/B parked (set on the message thread, or by a host state
    // with its values, always under `lock`).
    ElementPtr compareProgram;
    // The preset content of the last preset load or save, and the document
    // it left (createProgramElement); both null when the values came from
    // anywhere else (the default document, a host state).
    ElementPtr loadedFrom;
    ElementPtr loadedAs;
    juce::String browserFolderUrl;
    std::vector<Validator*> validators;
    juce::StringArray replacedValues;
    std::unique_ptr<Backup> backup;
    std::atomic<bool> backupValid{false};
    std::atomic<uint64_t> valuesLoads{0};
};

// The integer Version attribute (0 when absent).
int getVersionAttribute(const juce::XmlElement& element);
void setVersionAttribute(juce::XmlElement& element, int version);

// Host state chunk: "VC2!", u32 little-endian text length n, the element as
// file text, a zero byte; exactly n + 9 bytes.
void writeStateChunk(const juce::XmlElement& element, juce::MemoryBlock& out);
// The element of a state chunk, or null: too short, another magic, a zero
// length, text that declares a DTD or does not parse.
std::unique_ptr<juce::XmlElement> readStateChunk(const void* data, size_t size);
// How many bytes of text readStateChunk would parse (0 when it parses none).
size_t stateChunkTextSize(const void* data, size_t size);
