/*
 * Tests how a preset document becomes XML and a binary state chunk, and how it is read back and
 * applied to the six parameters of a test core. The fixture connects a DocumentState to that core,
 * a settings object and a list of extra sections, then resets it, so a test starts unmodified with
 * default values. Programs built from text enter through loadProgram or applyProgram, and the
 * tests then look at values, attributes, the modified mark and the order of sets. Compare, backup
 * and holdsProgram work against the saved program, which loading and resetting replace.
 */
#include "PresetTestSupport.h"

#include "core/presets/DocumentSections.h"
#include "core/presets/DocumentState.h"
#include "core/presets/PresetXml.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

using testing_support::CoreDouble;

namespace {

std::unique_ptr<juce::XmlElement> xml(const char* text) {
    return juce::parseXML(juce::String::fromUTF8(text));
}

// Both arguments are pasted in as raw XML: the first becomes attributes of the Parameters element,
// the second becomes sibling elements after it. They must be well formed, since parseXML returns
// null otherwise. Version 6 equals the number the fixture gives its document.
std::shared_ptr<const juce::XmlElement> program(const char* parameters, const char* extra = "") {
    const auto text = juce::String("<Program Version=\"6\" Application=\"Lyrant\" Name=\"Loaded\" Author=\"Au\" "
                                   "Notes=\"No\" Tags=\"Pad\"><Parameters ") +
                      parameters + "/>" + extra + "</Program>";
    return std::shared_ptr<const juce::XmlElement>(juce::parseXML(text));
}

// A section that records its calls and can be told to fail.
class RecordingSection : public DocumentSections::Section {
public:
    explicit RecordingSection(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    bool failRead = false;
    // A refused write is still logged and has already set its attribute, so a test can tell a
    // section that refused from one that was not asked.
    bool writeOk = true;
    juce::String lastRead;

    bool write(juce::XmlElement& child) override {
        log.push_back("write " + name);
        child.setAttribute("State", "s");
        return writeOk;
    }
    bool read(const juce::XmlElement& child) override {
        log.push_back("read " + name);
        lastRead = child.getStringAttribute("State");
        return !failRead;
    }
    void reset() override { log.push_back("reset " + name); }
    void release() override { log.push_back("release " + name); }

private:
    std::string name;
    std::vector<std::string>& log;
};

// The document is built from pointers to the members above it. Keep them declared first, because
// members are constructed in order of declaration and destroyed in reverse.
class Document : public ::testing::Test {
protected:
    CoreDouble core;
    juce::PropertySet settings;
    DocumentSections sections;
    DocumentState doc{&settings, &core.modified, nullptr, core.params.get(), &core, &core.history, &sections, 6,
                      &core};

    // The author setting must be in place before the reset, which takes the default author from
    // it. The reset sets parameters itself, so the recorded order is cleared last and a test sees
    // only its own sets.
    void SetUp() override {
        settings.setValue("Author", "Default Author");
        core.params->setMetaFlag(1, 1);
        doc.resetToDefault();
        core.setOrder.clear();
    }
    float value(int i) const { return core.params->getValue(i); }
    // Goes through the core, which also marks the document modified.
    void edit(int i, float v) { core.setValue(i, 0, v); }
};

} // namespace

TEST(PresetNumbers, NumberFormOfParameterValues) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {1.0, "1.0"},
        {0.5, "0.5"},
        {0.25, "0.25"},
        {static_cast<double>(0.3f), "0.300000011920929"},
        {-2.0, "-2.0"},
        {0.05, "0.05"},
        {12.5, "12.5"},
        {1e-6, "1.0e-6"},
        {2.5e7, "2.5e7"},
    };
    for (const auto& [v, text] : cases)
        EXPECT_EQ(presetxml::formatNumber(v), text) << v;
}

TEST_F(Document, ProgramElementByteForm) {
    doc.getAttributes().setName("Warm");
    doc.getAttributes().setAuthor("");
    for (auto [i, v] : {std::pair{0, 0.0f}, {1, 1.0f}, {2, 0.3f}, {3, 0.25f}})
        edit(i, v);
    const auto element = doc.createProgramElement();

    const char* order[] = {"Version", "Application", "Name", "Author", "Notes", "Tags", "AppVersion"};
    ASSERT_EQ(element->getNumAttributes(), 7);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(element->getAttributeName(i), order[i]);
    EXPECT_EQ(element->getStringAttribute("Version"), "6");
    EXPECT_EQ(element->getStringAttribute("AppVersion"), "1.15.2");
    EXPECT_TRUE(element->hasAttribute("Author"));

    const auto* values = element->getChildByName("Parameters");
    ASSERT_NE(values, nullptr);
    EXPECT_EQ(element->getFirstChildElement(), values);
    // Only P0 to P3 were edited, yet P4 and P5 are written too: a program stores unedited
    // parameters as well.
    ASSERT_EQ(values->getNumAttributes(), 6);
    EXPECT_EQ(values->getAttributeName(0), "P0");
    EXPECT_EQ(values->getAttributeValue(0), "0.0");
    EXPECT_EQ(values->getAttributeValue(1), "1.0");
    EXPECT_EQ(values->getAttributeValue(2), "0.300000011920929");
    EXPECT_EQ(values->getAttributeValue(3), "0.25");

    const auto text = presetxml::toFileText(*element);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Program Version=\"6\" "
                                "Application=\"Lyrant\""));
    EXPECT_TRUE(text.endsWith("</Program>\r\n"));
    for (int i = 0; i < text.length(); ++i)
        if (text[i] == '\n')
            ASSERT_EQ(text[i - 1], '\r');
}

TEST_F(Document, StateChunkLayoutAndReader) {
    doc.getAttributes().setName("Chunk");
    const auto element = doc.createProgramElement();
    juce::MemoryBlock chunk;
    writeStateChunk(*element, chunk);

    const auto text = presetxml::toFileText(*element);
    const size_t n = text.getNumBytesAsUTF8();
    ASSERT_EQ(chunk.getSize(), n + 9);
    const auto* b = static_cast<const uint8_t*>(chunk.getData());
    EXPECT_EQ(std::memcmp(b, "VC2!", 4), 0);
    // The chunk is a 4-byte mark, a 4-byte little-endian length, the text and one zero byte, hence
    // n + 9. The length leaves out the final zero. The top byte is widened to unsigned first,
    // because shifting it by 24 as an int could reach the sign bit.
    EXPECT_EQ(b[4] | (b[5] << 8) | (b[6] << 16) | (static_cast<uint32_t>(b[7]) << 24), n);
    EXPECT_EQ(std::memcmp(b + 8, text.toRawUTF8(), n), 0);
    EXPECT_EQ(b[8 + n], 0);

    auto back = readStateChunk(chunk.getData(), chunk.getSize());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->isEquivalentTo(element.get(), false));

    // A length word past the end reads what is there.
    juce::MemoryBlock longer(chunk);
    // Byte 7 is the top byte of the length, so 0xff claims at least 4278190080 bytes, far more
    // than the block holds.
    static_cast<uint8_t*>(longer.getData())[7] = 0xff;
    EXPECT_NE(readStateChunk(longer.getData(), longer.getSize()), nullptr);

    EXPECT_EQ(readStateChunk(chunk.getData(), 8), nullptr);
    EXPECT_EQ(readStateChunk(nullptr, 100), nullptr);
    juce::MemoryBlock wrongMagic(chunk);
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    EXPECT_EQ(readStateChunk(wrongMagic.getData(), wrongMagic.getSize()), nullptr);
    juce::MemoryBlock zeroLength(chunk);
    std::memset(static_cast<char*>(zeroLength.getData()) + 4, 0, 4);
    EXPECT_EQ(readStateChunk(zeroLength.getData(), zeroLength.getSize()), nullptr);
}

TEST_F(Document, WriteThenApplyRestoresEveryParameter) {
    // These are compared exactly after the round trip. That works because the 15 digits written
    // are more than the 9 a float needs to come back unchanged.
    const float values[] = {0.11f, 0.9f, 0.3f, 0.0f, 1.0f, 0.123456789f};
    for (int i = 0; i < 6; ++i)
        edit(i, values[i]);
    doc.getAttributes().setName("Round");
    doc.getAttributes().setTags("Pad,Lead");
    juce::MemoryBlock chunk;
    writeStateChunk(*doc.createProgramElement(), chunk);

    doc.resetToDefault();
    EXPECT_EQ(doc.getAttributes().getName(), "untitled preset");
    std::shared_ptr<const juce::XmlElement> back(readStateChunk(chunk.getData(), chunk.getSize()));
    ASSERT_NE(back, nullptr);
    doc.loadProgram(back, "[Host]");
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(value(i), values[i]) << i;
    EXPECT_EQ(doc.getAttributes().getName(), "Round");
    EXPECT_EQ(doc.getAttributes().getTags(), "Pad,Lead");
    EXPECT_EQ(doc.getAttributes().getAuthor(), "Default Author");
    EXPECT_EQ(doc.getAttributes().getUrl(), "[Host]");
    EXPECT_FALSE(core.modified.isModified());
    EXPECT_EQ(doc.getSavedProgram(), back);
}

TEST_F(Document, ApplyTakesIdThenNameThenDefaultAndSetsMetaParametersLast) {
    core.params->setName(2, "Cutoff");
    // P2 is left out so that parameter 2 can be found only by its display name, and P5 so that it
    // falls back to its default. Unreadable differs from missing: P4 becomes 0.0, not its default
    // 0.4.
    const auto p = program("P0=\"0.7\" P1=\"0.4\" Cutoff=\"0.6\" P3=\"1.7\" P4=\"abc\"");
    doc.applyProgram(*p, "[User]/a.xml");
    EXPECT_FLOAT_EQ(value(0), 0.7f);
    EXPECT_FLOAT_EQ(value(1), 0.4f);
    EXPECT_FLOAT_EQ(value(2), 0.6f); // by display name
    EXPECT_FLOAT_EQ(value(3), 1.0f); // clamped
    EXPECT_FLOAT_EQ(value(4), 0.0f); // not a number
    EXPECT_FLOAT_EQ(value(5), 0.5f); // missing: default
    // The missing P5 is set as well, so all six appear. Parameter 1 has the meta flag and comes
    // after the others, which keep index order.
    EXPECT_EQ(core.setOrder, (std::vector<int>{0, 2, 3, 4, 5, 1}));
    EXPECT_EQ(doc.getAttributes().getUrl(), "[User]/a.xml");
    EXPECT_EQ(doc.getAttributes().getAuthor(), "Au");
    EXPECT_FALSE(core.modified.isModified());
}

TEST_F(Document, ApplyMatchesTagsIgnoringCaseAndRefusesOtherElements) {
    auto lower = xml("<program Application=\"Lyrant\"><PARAMETERS P0=\"0.9\"/></program>");
    doc.applyProgram(*lower, "");
    EXPECT_FLOAT_EQ(value(0), 0.9f);

    doc.getAttributes().setName("Before");
    // A wrapped program, a program without Parameters and a wrong root must be refused before
    // anything changes: the value stays at the 0.9 applied above, and the name stays "Before"
    // although one of them carries its own.
    for (const char* bad : {"<Bank Version=\"1\"><Program><Parameters P0=\"0.1\"/></Program></Bank>",
                            "<Program Name=\"X\"/>", "<Partset><Parameters P0=\"0.1\"/></Partset>"}) {
        auto e = xml(bad);
        try {
            doc.applyProgram(*e, "[User]/x.xml");
            ADD_FAILURE() << bad;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), presets::kInvalidPresetData);
        }
        EXPECT_FLOAT_EQ(value(0), 0.9f);
        EXPECT_EQ(doc.getAttributes().getName(), "Before");
    }
}

TEST_F(Document, ResetToDefault) {
    edit(0, 0.77f);
    doc.getAttributes().setName("Edited");
    doc.getAttributes().setUrl("[User]/x.xml");
    doc.resetToDefault();
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(value(i), i / 10.0f);
    EXPECT_EQ(doc.getAttributes().getName(), "untitled preset");
    EXPECT_EQ(doc.getAttributes().getAuthor(), "Default Author");
    EXPECT_EQ(doc.getAttributes().getUrl(), "");
    EXPECT_FALSE(core.modified.isModified());
    ASSERT_NE(doc.getSavedProgram(), nullptr);
    EXPECT_EQ(doc.getSavedProgram()->getChildByName("Parameters")->getStringAttribute("P5"), "0.5");
}

TEST_F(Document, FailedLoadResetsAndRethrows) {
    std::vector<std::string> log;
    RecordingSection section("Extra", log);
    section.failRead = true;
    sections.add("Extra", &section);
    edit(0, 0.9f);
    // The element matches the section although its case differs; otherwise the section would not
    // be read and nothing would fail. P0 then ends at its default 0.0, neither the loaded 0.3 nor
    // the edited 0.9, so a failed load does not bring the earlier document back.
    EXPECT_THROW(doc.loadProgram(program("P0=\"0.3\"", "<EXTRA State=\"x\"/>"), "[User]/a.xml"),
                 std::runtime_error);
    EXPECT_FLOAT_EQ(value(0), 0.0f);
    EXPECT_EQ(doc.getAttributes().getName(), "untitled preset");
    EXPECT_FALSE(core.modified.isModified());
}

TEST_F(Document, CompareTogglesBetweenSavedAndEditedStates) {
    doc.loadProgram(program("P0=\"0.2\""), "[User]/a.xml");
    // Nothing edited: toggling does nothing.
    doc.toggleCompare();
    EXPECT_FALSE(doc.isComparing());

    edit(0, 0.8f);
    ASSERT_TRUE(core.modified.isModified());
    doc.toggleCompare(); // A: the saved state
    EXPECT_FLOAT_EQ(value(0), 0.2f);
    EXPECT_FALSE(core.modified.isModified());
    EXPECT_TRUE(doc.isComparing());
    doc.toggleCompare(); // B: the edit, modified again
    EXPECT_FLOAT_EQ(value(0), 0.8f);
    EXPECT_TRUE(core.modified.isModified());
    EXPECT_FALSE(doc.isComparing());
    doc.toggleCompare();
    EXPECT_FLOAT_EQ(value(0), 0.2f);

    // After a save, an unmodified document does not toggle.
    doc.toggleCompare();
    // The toggle before this brought the edited 0.8 back, so that is the state marked as saved. A
    // further toggle to 0.2 would show below.
    doc.markSaved();
    doc.toggleCompare();
    EXPECT_FLOAT_EQ(value(0), 0.8f);
    EXPECT_FALSE(core.modified.isModified());
    EXPECT_EQ(core.history.getNumEntries(), 0);
}

TEST_F(Document, BackupRestoresTheDocumentAndItsUndoHistory) {
    doc.loadProgram(program("P0=\"0.2\""), "[User]/a.xml");
    core.history.add(makeParamChangeAction(&core, 0, 0.2f, 0.3f), false);
    edit(0, 0.3f);
    doc.saveBackup();
    EXPECT_TRUE(doc.hasBackup());

    doc.loadProgram(program("P0=\"0.9\""), "[User]/b.xml");
    // Emptied here so that the single entry found later can come only from the backup.
    core.history.clear();
    doc.restoreBackup();
    EXPECT_FALSE(doc.hasBackup());
    EXPECT_FLOAT_EQ(value(0), 0.3f);
    EXPECT_EQ(doc.getAttributes().getUrl(), "[User]/a.xml");
    EXPECT_TRUE(core.modified.isModified());
    EXPECT_EQ(core.history.getNumEntries(), 1);
    EXPECT_EQ(doc.getSavedProgram()->getChildByName("Parameters")->getStringAttribute("P0"), "0.2");
    // Without a backup nothing happens.
    doc.restoreBackup();
    EXPECT_FLOAT_EQ(value(0), 0.3f);
}

// The loaded preset is still what its file holds while the document is
// unmodified, has its URL, and the values are those its content gave: also
// after comparing with the saved state and after a browser's backup came
// back; not once the content, the URL or a value differs.
TEST_F(Document, HoldsTheLoadedPresetOnlyWhileNothingDiffersFromItsContent) {
    const auto a = program("P0=\"0.2\"");
    doc.loadProgram(a, "[User]/a.xml");
    // A separately parsed program with the same text is accepted, so content is compared, not the
    // pointer.
    EXPECT_TRUE(doc.holdsProgram(*program("P0=\"0.2\""), "[User]/a.xml"));
    EXPECT_FALSE(doc.holdsProgram(*a, "[User]/b.xml"));
    EXPECT_FALSE(doc.holdsProgram(*program("P0=\"0.3\""), "[User]/a.xml"));

    edit(0, 0.8f);
    EXPECT_FALSE(doc.holdsProgram(*a, "[User]/a.xml"));
    doc.toggleCompare();  // A: the loaded state, unmodified
    EXPECT_TRUE(doc.holdsProgram(*a, "[User]/a.xml"));
    // The first toggle returns to the edited 0.8 and the second to the loaded 0.2, so the backup
    // below is taken from an unmodified document.
    doc.toggleCompare();
    doc.toggleCompare();

    doc.saveBackup();
    doc.loadProgram(program("P0=\"0.9\""), "[User]/b.xml");
    doc.restoreBackup();
    EXPECT_TRUE(doc.holdsProgram(*a, "[User]/a.xml"));

    // Changed without the modified mark (a host's automation, say).
    edit(1, 0.7f);
    // Parameter 1 is absent from the program, so its content gives the default 0.1. With the mark
    // cleared, only comparing values can reveal the 0.7.
    core.modified.setModified(false);
    EXPECT_FALSE(doc.holdsProgram(*a, "[User]/a.xml"));
}

TEST_F(Document, SectionsWriteReadAndReset) {
    std::vector<std::string> log;
    RecordingSection first("First", log), second("Second", log);
    second.writeOk = false;
    sections.add("First", &first);
    sections.add("Second", &second);
    EXPECT_EQ(sections.getSection(-1), nullptr);
    EXPECT_EQ(sections.getSectionName(2), "");
    EXPECT_EQ(sections.findSection("Second"), &second);
    // Lookup by name is case-sensitive, unlike reading a program, where the lower-case element
    // below still reaches First.
    EXPECT_EQ(sections.findSection("second"), nullptr);

    const auto element = doc.createProgramElement();
    ASSERT_EQ(element->getNumChildElements(), 2); // Parameters, First
    EXPECT_EQ(element->getChildElement(1)->getTagName(), "First");

    log.clear();
    doc.applyProgram(*program("P0=\"0.1\"", "<first State=\"loaded\"/>"), "");
    EXPECT_EQ(log, (std::vector<std::string>{"read First", "reset Second"}));
    EXPECT_EQ(first.lastRead, "loaded");

    log.clear();
    doc.resetToDefault();
    // Sections are released in reverse order of adding, all before the first reset; resets and
    // writes follow the order of adding. The writes come from building the new saved program, and
    // Second is asked even though it refuses.
    EXPECT_EQ(log, (std::vector<std::string>{"release Second", "release First", "reset First", "reset Second",
                                             "write First", "write Second"}));
}

TEST(DocumentSectionsList, EmptyListDoesNothing) {
    DocumentSections sections;
    juce::XmlElement p("Program");
    sections.writeSections(p);
    EXPECT_EQ(p.getNumChildElements(), 0);
    // With no section that could fail, reading counts as success.
    EXPECT_TRUE(sections.readSections(p));
    sections.resetSections();
}
