/*
 * Maps integer partset ids to descriptors and moves one part's parameters between XML and the live
 * values. Several partset ids may name the same part; the factory list and the deleted names are
 * kept once per part id. Writing goes straight into the XML, while reading only builds actions,
 * collected into one compound for the caller to perform. The deleted names come from the settings
 * at registration, change in memory, and go back when the registry is destroyed.
 */
#include "core/presets/Partsets.h"

#include "core/files/FileSystem.h"
#include "core/parameters/ParameterInterfaces.h"
#include "core/presets/PresetXml.h"
#include "core/files/SettingsFile.h"

#include <stdexcept>

PartsetDescriptor::PartsetDescriptor(const juce::String& id, const juce::String& name, int x, int y)
    : id(id), name(name), x(x), y(y) {}

// The element must not be null: reading and writing call through each entry unchecked.
void PartsetDescriptor::addElement(std::unique_ptr<Element> element) {
    elements.push_back(std::move(element));
}

bool PartsetDescriptor::writeParameters(juce::XmlElement& partset) const {
    auto* parameters = new juce::XmlElement("Parameters");
    // The partset owns the child from here on, so after a failed write it still holds a partly
    // filled Parameters element.
    partset.addChildElement(parameters);
    for (const auto& e : elements)
        if (!e->write(*parameters))
            return false;
    return true;
}

std::unique_ptr<CompoundAction> PartsetDescriptor::readParameters(const juce::XmlElement& partset) const {
    const auto* parameters = presetxml::findChild(partset, "Parameters");
    if (parameters == nullptr)
        return nullptr;
    auto compound = std::make_unique<CompoundAction>();
    // Elements that give no action are skipped, so the compound may be empty; null is kept for a
    // missing Parameters child.
    for (const auto& e : elements)
        if (auto action = e->read(*parameters))
            compound->add(std::shared_ptr<AbstractAction>(std::move(action)));
    return compound;
}

namespace {

class ParameterElement final : public PartsetDescriptor::Element {
public:
    ParameterElement(int index, const juce::String& name, const ParameterReader& reader, ParameterChanger& changer)
        : index(index), name(name), reader(&reader), changer(&changer) {}

    std::unique_ptr<AbstractAction> read(const juce::XmlElement& parameters) override {
        // A missing attribute means the default, not "leave as it is", so loading a partset that
        // lacks a parameter resets it.
        const float newValue =
            parameters.hasAttribute(name)
                ? presetxml::readStoredValue(parameters.getStringAttribute(name), reader->getDefaultValue(index)).value
                : reader->getDefaultValue(index);
        // The old value is taken now, when the action is built, so the action should be performed
        // before the parameter changes again.
        return makeParamChangeAction(changer, index, reader->getValue(index), newValue);
    }

    bool write(juce::XmlElement& parameters) override {
        parameters.setAttribute(name, static_cast<double>(reader->getValue(index)));
        return true;
    }

private:
    int index;
    juce::String name;
    const ParameterReader* reader;
    ParameterChanger* changer;
};

} // namespace

namespace partset {

std::unique_ptr<PartsetDescriptor::Element> makeParameterElement(int index, const juce::String& name,
                                                                 const ParameterReader& reader,
                                                                 ParameterChanger& changer) {
    return std::make_unique<ParameterElement>(index, name, reader, changer);
}

} // namespace partset

PartsetRegistry::PartsetRegistry(juce::PropertySet* settings, filesystem::FileSystemImpl* fileSystem)
    : settings(settings), fileSystem(fileSystem) {}

// Uses the settings a last time, so they have to outlive the registry. Each part id is written
// once, however many partsets share it.
PartsetRegistry::~PartsetRegistry() {
    juce::StringArray written;
    for (const auto& [id, descriptor] : descriptors) {
        const auto& partId = descriptor->getId();
        if (written.contains(partId))
            continue;
        written.add(partId);
        const auto it = parts.find(partId);
        GlobalSettings::setDeletedFactoryPartsets(
            settings, partId, it != parts.end() ? it->second.deletedFactoryPartsets : juce::StringArray());
    }
}

void PartsetRegistry::registerPart(int partsetId, std::unique_ptr<PartsetDescriptor> descriptor) {
    if (descriptor == nullptr)
        return;
    const auto partId = descriptor->getId();
    // Registering a known partset id again swaps its descriptor without rereading the settings.
    if (descriptors.find(partsetId) == descriptors.end())
        parts[partId].deletedFactoryPartsets = GlobalSettings::getDeletedFactoryPartsets(settings, partId);
    if (fileSystem != nullptr)
        fileSystem->getFolder(filesystem::joinUrl("Partsets", partId));
    descriptors[partsetId] = std::move(descriptor);
}

void PartsetRegistry::setFactoryPartsets(const juce::String& partId, const juce::String& xmlText) {
    auto& entry = parts[partId];
    auto root = presetxml::parseUntrusted(xmlText);
    // Text that fails to parse also drops an earlier list. Callers that already hold the old list
    // keep it alive through their shared pointer.
    entry.factoryPartsets = root != nullptr ? std::shared_ptr<const juce::XmlElement>(std::move(root)) : nullptr;
}

// The reference is valid until the same partset id is registered again, which destroys the
// descriptor.
PartsetDescriptor& PartsetRegistry::get(int partsetId) const {
    const auto it = descriptors.find(partsetId);
    if (it == descriptors.end())
        throw std::runtime_error("Invalid partsetId");
    return *it->second;
}

PartsetDescriptor& PartsetRegistry::getByPosition(int n) const {
    if (n < 0 || n >= size())
        throw std::runtime_error("Invalid partsetId");
    // Positions follow ascending partset id, not the order of registration: with ids 9, 2 and 5,
    // position 1 is id 5.
    auto it = descriptors.begin();
    std::advance(it, n);
    return *it->second;
}

std::shared_ptr<const juce::XmlElement> PartsetRegistry::getFactoryPartsets(const juce::String& partId) const {
    const auto it = parts.find(partId);
    return it != parts.end() ? it->second.factoryPartsets : nullptr;
}

juce::StringArray PartsetRegistry::getDeletedFactoryPartsets(const juce::String& partId) const {
    const auto it = parts.find(partId);
    return it != parts.end() ? it->second.deletedFactoryPartsets : juce::StringArray();
}

// Changes memory only; the destructor stores it, and only for parts that have a registered
// descriptor.
void PartsetRegistry::setDeletedFactoryPartsets(const juce::String& partId, const juce::StringArray& names) {
    parts[partId].deletedFactoryPartsets = names;
}
