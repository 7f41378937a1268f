// Partsets: presets for one part of the synthesiser (a group of parameters),
// loaded as one undoable step without touching the rest of the document.
#pragma once

#include "core/parameters/UndoableActions.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <memory>
#include <vector>

class ParameterChanger;
class ParameterReader;

namespace filesystem {
class FileSystemImpl;
}

class PartsetDescriptor {
public:
    // One parameter of the part, read from and written to the partset's
    // Parameters element.
    class Element {
    public:
        virtual ~Element() = default;
        // The action that sets the value held in the element (null: none).
        virtual std::unique_ptr<AbstractAction> read(const juce::XmlElement& parameters) = 0;
        virtual bool write(juce::XmlElement& parameters) = 0;
    };

    PartsetDescriptor(const juce::String& id, const juce::String& name, int x, int y);
    PartsetDescriptor(const PartsetDescriptor&) = delete;
    PartsetDescriptor& operator=(const PartsetDescriptor&) = delete;

    void addElement(std::unique_ptr<Element> element);
    int getNumElements() const { return static_cast<int>(elements.size()); }
    Element& getElement(int index) const { return *elements[static_cast<size_t>(index)]; }

    const juce::String& getId() const { return id; }
    const juce::String& getName() const { return name; }
    int getX() const { return x; }
    int getY() const { return y; }

    // Appends a Parameters child and lets each element write into it; false
    // at the first element that fails.
    bool writeParameters(juce::XmlElement& partset) const;
    // One compound action setting every element's value, or null when the
    // partset has no Parameters child.
    std::unique_ptr<CompoundAction> readParameters(const juce::XmlElement& partset) const;

private:
    juce::String id;
    juce::String name;
    int x;
    int y;
    std::vector<std::unique_ptr<Element>> elements;
};

namespace partset {
// The element of parameter `index`, stored under the attribute `name`.
std::unique_ptr<PartsetDescriptor::Element> makeParameterElement(int index, const juce::String& name,
                                                                 const ParameterReader& reader,
                                                                 ParameterChanger& changer);
} // namespace partset

class PartsetRegistry {
public:
    PartsetRegistry(juce::PropertySet* settings, filesystem::FileSystemImpl* fileSystem);
    // Writes each part's deleted factory partsets back to the settings.
    ~PartsetRegistry();
    PartsetRegistry(const PartsetRegistry&) = delete;
    PartsetRegistry& operator=(const PartsetRegistry&) = delete;

    void registerPart(int partsetId, std::unique_ptr<PartsetDescriptor> descriptor);
    // Keeps the parsed list (a Partsets or Bank element); text that does not
    // parse leaves the part without one.
    void setFactoryPartsets(const juce::String& partId, const juce::String& xmlText);

    // Throw std::runtime_error "Invalid partsetId".
    PartsetDescriptor& get(int partsetId) const;
    PartsetDescriptor& getByPosition(int n) const;
    int size() const { return static_cast<int>(descriptors.size()); }

    std::shared_ptr<const juce::XmlElement> getFactoryPartsets(const juce::String& partId) const;
    juce::StringArray getDeletedFactoryPartsets(const juce::String& partId) const;
    void setDeletedFactoryPartsets(const juce::String& partId, const juce::StringArray& names);

private:
    struct PartEntry {
        std::shared_ptr<const juce::XmlElement> factoryPartsets;
        juce::StringArray deletedFactoryPartsets;
    };

    juce::PropertySet* const settings;
    filesystem::FileSystemImpl* const fileSystem;
    std::map<int, std::unique_ptr<PartsetDescriptor>> descriptors;
    std::map<juce::String, PartEntry> parts;
};
