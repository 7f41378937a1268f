/*
 * Checks partsets, named groups of parameters that are saved to XML and applied back on their own.
 * The first test drives a descriptor through the document: values are captured into an element, an
 * altered element is applied, and the undo history takes the change back. The second drives the
 * registry that holds descriptors by number, along with each one's factory list and its list of
 * deleted factory entries. That deleted list starts in the settings and has to be back there once
 * the registry is gone.
 */
#include "PresetTestSupport.h"

#include "core/presets/DocumentState.h"
#include "core/files/FileSystem.h"
#include "core/presets/Partsets.h"

#include <gtest/gtest.h>

#include <stdexcept>

using testing_support::CoreDouble;

namespace {

// The element's number picks the core parameter, and its name becomes the XML attribute, so
// parameter 3 is stored as "Tune".
std::unique_ptr<PartsetDescriptor> oscillatorPart(CoreDouble& core, const juce::String& id = "Osc") {
    auto d = std::make_unique<PartsetDescriptor>(id, "Oscillator", 10, 20);
    d->addElement(partset::makeParameterElement(1, "Shape", core, core));
    d->addElement(partset::makeParameterElement(3, "Tune", core, core));
    return d;
}

// Only a std::runtime_error is caught here; an exception of another type leaves the helper and
// fails the whole test.
void expectInvalidId(const std::function<void()>& f) {
    try {
        f();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid partsetId");
    }
}

} // namespace

TEST(Partsets, WriteThenApplyIsOneUndoableStep) {
    CoreDouble core;
    DocumentState doc(nullptr, &core.modified, nullptr, core.params.get(), &core, &core.history, nullptr, 6, &core);
    doc.resetToDefault();
    const auto part = oscillatorPart(core);
    EXPECT_EQ(part->getNumElements(), 2);
    EXPECT_EQ(part->getX(), 10);
    EXPECT_EQ(part->getY(), 20);

    core.setValue(1, 0, 0.25f);
    core.setValue(3, 0, 0.75f);
    const auto element = doc.createPartsetElement(*part);
    EXPECT_EQ(element->getTagName(), "Partset");
    EXPECT_EQ(element->getStringAttribute("Version"), "6");
    EXPECT_EQ(element->getStringAttribute("Application"), "Lyrant");
    const auto* values = element->getChildByName("Parameters");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(values->getStringAttribute("Shape"), "0.25");
    EXPECT_EQ(values->getStringAttribute("Tune"), "0.75");
    EXPECT_EQ(values->getNumAttributes(), 2);

    // A partset lacking "Tune" sets it to its default; the rest stays.
    core.setValue(0, 0, 0.9f);
    // Cleared so that the mark checked below can only come from applying the partset.
    core.modified.setModified(false);
    // The lower-case tag and the upper-case child differ from what the document writes, so this
    // also needs names to match regardless of case.
    juce::XmlElement partial("partset");
    partial.createNewChildElement("PARAMETERS")->setAttribute("Shape", 0.5);
    doc.applyPartset(partial, *part);
    EXPECT_FLOAT_EQ(core.getValue(1), 0.5f);
    EXPECT_FLOAT_EQ(core.getValue(3), 0.3f);
    EXPECT_FLOAT_EQ(core.getValue(0), 0.9f);
    EXPECT_TRUE(core.modified.isModified());
    ASSERT_EQ(core.history.getNumEntries(), 1);
    core.history.undo();
    EXPECT_FLOAT_EQ(core.getValue(1), 0.25f);
    EXPECT_FLOAT_EQ(core.getValue(3), 0.75f);

    // Each element breaks one condition: the first has the child but the wrong tag, the second the
    // right tag but no child. Reading that second one directly gives null instead of throwing.
    juce::XmlElement wrongTag("Program");
    wrongTag.createNewChildElement("Parameters");
    EXPECT_THROW(doc.applyPartset(wrongTag, *part), std::runtime_error);
    EXPECT_THROW(doc.applyPartset(juce::XmlElement("Partset"), *part), std::runtime_error);
    EXPECT_EQ(part->readParameters(juce::XmlElement("Partset")), nullptr);
}

TEST(Partsets, RegistryLookupsAndDeletedLists) {
    TempHome home;
    CoreDouble core;
    juce::PropertySet settings;
    // The empty entry, the repeated "Warm" and the blank one must all drop out, leaving "Warm" and
    // "Bright".
    settings.setValue("DeletedFactoryPartsetsOsc", "Warm,Bright,,Warm, ");
    settings.setValue("DeletedFactoryPartsetsEnv", "Old");
    filesystem::FileSystemImpl fs(home.folder().getFullPathName());
    {
        // The inner scope destroys the registry before the settings are checked, while the
        // settings and file system it points to still exist.
        PartsetRegistry registry(&settings, &fs);
        expectInvalidId([&] { registry.get(0); });
        expectInvalidId([&] { registry.getByPosition(0); });

        // Registered as 7 and then 3: positions follow the numbers, not the order of registration,
        // so "Env" comes first.
        registry.registerPart(7, oscillatorPart(core));
        registry.registerPart(3, oscillatorPart(core, "Env"));
        EXPECT_TRUE(home.folder().getChildFile("Lyrant/Partsets/Osc").isDirectory());
        EXPECT_EQ(registry.size(), 2);
        EXPECT_EQ(registry.getByPosition(0).getId(), "Env");
        EXPECT_EQ(registry.get(7).getId(), "Osc");
        expectInvalidId([&] { registry.getByPosition(2); });
        EXPECT_EQ(registry.getDeletedFactoryPartsets("Osc"), (juce::StringArray{"Warm", "Bright"}));

        // A second registration keeps the new descriptor and the list in memory.
        registry.setDeletedFactoryPartsets("Osc", {"Bright"});
        settings.setValue("DeletedFactoryPartsetsOsc", "Other");
        auto replacement = std::make_unique<PartsetDescriptor>("Osc", "Second", 0, 0);
        registry.registerPart(7, std::move(replacement));
        EXPECT_EQ(registry.get(7).getName(), "Second");
        EXPECT_EQ(registry.getDeletedFactoryPartsets("Osc"), (juce::StringArray{"Bright"}));

        registry.setDeletedFactoryPartsets("Env", {});
        registry.setFactoryPartsets("Osc", "<Partsets><Partset Name=\"A\"/><Partset Name=\"B\"/></Partsets>");
        ASSERT_NE(registry.getFactoryPartsets("Osc"), nullptr);
        EXPECT_EQ(registry.getFactoryPartsets("Osc")->getNumChildElements(), 2);
        registry.setFactoryPartsets("Env", "<Partsets><broken");
        EXPECT_EQ(registry.getFactoryPartsets("Env"), nullptr);
        EXPECT_EQ(registry.getFactoryPartsets("None"), nullptr);
        EXPECT_TRUE(registry.getDeletedFactoryPartsets("None").isEmpty());
    }
    // The settings last held "Other", so "Bright" proves the list in memory was written back over
    // it.
    EXPECT_EQ(settings.getValue("DeletedFactoryPartsetsOsc"), "Bright");
    // An empty list removes the key, which held "Old", rather than storing an empty value.
    EXPECT_FALSE(settings.containsKey("DeletedFactoryPartsetsEnv"));
}
