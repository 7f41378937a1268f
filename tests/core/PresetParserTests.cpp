/*
 * Tests how presets, banks, partsets and host state are read, checked and saved, running the
 * parser on real files in a temporary home folder. Small helpers build XML text, pack it into a
 * state chunk, and wrap that chunk in a VST 2 file, so each test can break one layer while the
 * others stay valid. The tests keep two kinds of refusal apart: a null result, as for a missing
 * file or an index out of range, and a runtime_error whose exact text is compared. The fixture's
 * parser carries state between calls, namely the bank of the last state chunk, so the order of
 * calls within a test matters.
 */
#include "PresetTestSupport.h"

#include "core/presets/DocumentState.h"
#include "core/presets/FactoryPresets.h"
#include "core/files/FileSystem.h"
#include "core/presets/FxpImport.h"
#include "core/presets/Partsets.h"
#include "core/presets/PresetFileParser.h"
#include "core/presets/PresetXml.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <stdexcept>

#include <juce_audio_processors/juce_audio_processors.h>

#include <filesystem>
#include <functional>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace filesystem;

namespace {

// Both arguments are pasted into the markup unescaped, so they must already be valid XML, and
// extra must start with a space to stand apart from the Name attribute.
juce::String programText(const juce::String& name, const juce::String& extra = {}) {
    return "<Program Version=\"6\" Application=\"Lyrant\" Name=\"" + name + "\"" + extra +
           "><Parameters P0=\"0.5\"/></Program>";
}

// Programs are named from 1 upwards, so a one-based index N in a preset URL should yield "Program
// N" and an off-by-one shows up in the name. The attributes argument needs its own leading space.
juce::String bankText(int count, const juce::String& attributes = {}) {
    juce::String text = "<Bank Version=\"1\" Application=\"Lyrant\"" + attributes + ">";
    for (int i = 1; i <= count; ++i)
        text << programText("Program " + juce::String(i));
    return text + "</Bank>";
}

// The parse result is dereferenced unchecked, so the text must be well formed. Tests that need a
// chunk around malformed text assemble the bytes by hand instead.
juce::MemoryBlock chunkOf(const juce::String& xmlText) {
    juce::MemoryBlock chunk;
    writeStateChunk(*juce::parseXML(xmlText), chunk);
    return chunk;
}

// A VST 2 file in chunk form: a zeroed header with the big-endian chunk size
// right before the chunk.
juce::MemoryBlock chunkFile(const juce::MemoryBlock& chunk, size_t chunkOffset, int64_t sizeWord = -1) {
    // The header must be at least 8 bytes long, or the magic at its start and the size word at its
    // end would overlap.
    juce::MemoryBlock file(chunkOffset, true);
    // A negative sizeWord means the chunk's true size; another value is written as given, so the
    // header can lie. The parameter has 64 bits so that 0xFFFFFFFF stays positive and is not taken
    // for the -1 default.
    const auto size = static_cast<uint32_t>(sizeWord < 0 ? chunk.getSize() : sizeWord);
    auto* b = static_cast<uint8_t*>(file.getData());
    b[0] = 'C', b[1] = 'c', b[2] = 'n', b[3] = 'K';
    // Shifting puts the highest byte first whatever the host's byte order: a size of 300 (0x012C)
    // is stored as 00 00 01 2C.
    b[chunkOffset - 4] = static_cast<uint8_t>(size >> 24);
    b[chunkOffset - 3] = static_cast<uint8_t>(size >> 16);
    b[chunkOffset - 2] = static_cast<uint8_t>(size >> 8);
    b[chunkOffset - 1] = static_cast<uint8_t>(size);
    file.append(chunk.getData(), chunk.getSize());
    return file;
}

// Compares the whole message, not a part of it. An exception of another type is not caught here
// and reaches googletest, which reports it as a failure of the test.
void expectError(const std::function<void()>& f, const char* message) {
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << message;
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), message);
    }
}

// googletest builds a new fixture for each test, so neither files nor a remembered host bank pass
// from one test to the next.
class Parser : public ::testing::Test {
protected:
    // Members are constructed in the order of declaration and destroyed in reverse. The file
    // system needs the folder, the partsets need the file system, and the parser holds pointers to
    // the members above it, so the order must stay.
    TempHome home;
    FileSystemImpl fs{home.folder().getFullPathName()};
    // A generated bank replaces the shipped one, which makes each factory name predictable. It has
    // 109 programs, the count that the FactoryBank test expects of the shipped bank.
    FactoryPresets factory{bankText(109)};
    PartsetRegistry partsets{nullptr, &fs};
    PresetFileParser parser{&fs, &factory, &partsets};

    // Creates the parent folders but not the file itself, so a test can put something other than a
    // regular file at the path.
    juce::File presetFile(const juce::String& relative) {
        auto f = home.folder().getChildFile("Lyrant/Presets").getChildFile(relative);
        f.getParentDirectory().createDirectory();
        return f;
    }
    // A failed ASSERT returns from this helper only; the calling test is marked as failed but runs
    // on.
    void write(const juce::String& relative, const juce::String& text) {
        ASSERT_TRUE(presetFile(relative).replaceWithText(text));
    }
    // The overload for raw bytes keeps zero bytes and invalid UTF-8 exactly as given, which the
    // text overload could not promise.
    void write(const juce::String& relative, const juce::MemoryBlock& bytes) {
        ASSERT_TRUE(presetFile(relative).replaceWithData(bytes.getData(), bytes.getSize()));
    }
    // A null element becomes a printable marker, so a failed lookup shows as a name mismatch and
    // does not crash the test.
    juce::String nameOf(const std::unique_ptr<juce::XmlElement>& e) {
        return e == nullptr ? juce::String("<null>") : e->getStringAttribute("Name");
    }
};

} // namespace

TEST_F(Parser, EachRootFindsItsElement) {
    write("Pads/Warm.xml", programText("Warm"));
    write("Banks/b.xml", bankText(3));
    write("One.fxp", chunkFile(chunkOf(programText("Fxp")), presetfiles::kFxpChunkOffset));
    write("Banks/b.fxb", chunkFile(chunkOf(bankText(2)), presetfiles::kFxbChunkOffset));

    EXPECT_EQ(nameOf(parser.parse("[User]/Pads/Warm.xml")), "Warm");
    EXPECT_EQ(parser.parse("[User]/Pads/Missing.xml"), nullptr);
    // Indexes into a bank file count from 1: with three programs, 0 and 4 both lie just outside
    // and give null.
    EXPECT_EQ(nameOf(parser.parse("[UsBk]/Banks/b.xml/2")), "Program 2");
    EXPECT_EQ(parser.parse("[UsBk]/Banks/b.xml/0"), nullptr);
    EXPECT_EQ(parser.parse("[UsBk]/Banks/b.xml/4"), nullptr);
    EXPECT_EQ(parser.parse("[UsBk]/Banks/missing.xml/1"), nullptr);
    EXPECT_EQ(nameOf(parser.parse("[UsFp]/One.fxp")), "Fxp");
    // Index 0 has a meaning of its own for an fxb: it returns the whole Bank element, while the
    // same index on an XML bank gives null.
    const auto whole = parser.parse("[UsFb]/Banks/b.fxb/0");
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->getTagName(), "Bank");
    EXPECT_EQ(nameOf(parser.parse("[UsFb]/Banks/b.fxb/2")), "Program 2");
    EXPECT_EQ(parser.parse("[UsFb]/Banks/b.fxb/3"), nullptr);
    EXPECT_EQ(nameOf(parser.parse("[Fact]/1")), "Program 1");
    EXPECT_EQ(nameOf(parser.parse("[Fact]/109")), "Program 109");
    // [BkCk] has nothing to offer until a state chunk with a bank has been read. The last path
    // would lead back to Warm.xml, which exists, so its null result comes from the ".." and not
    // from a missing file.
    for (const char* none : {"[Fact]/0", "[Fact]/110", "[Fact]", "[BkCk]/1", "[Rcnt]/x", "[Host]", "",
                             "[User]/../Presets/Pads/Warm.xml"})
        EXPECT_EQ(parser.parse(none), nullptr) << none;

    // An fxp holding a Program loads it exactly as the same Program saved as XML.
    write("Same.xml", presetxml::toFileText(*juce::parseXML(programText("Fxp"))));
    const auto fromFxp = parser.loadProgram("[UsFp]/One.fxp");
    const auto fromXml = parser.loadProgram("[User]/Same.xml");
    ASSERT_NE(fromFxp, nullptr);
    // The false argument makes the order of attributes count as well. If the XML side were null,
    // the comparison would return false and not crash.
    EXPECT_TRUE(fromFxp->isEquivalentTo(fromXml.get(), false));
}

// Factory URLs need only the factory bank, so the parser works here with a null file system and
// null partsets.
TEST(FactoryBank, ShippedBankResolvesItsPrograms) {
    FactoryPresets shipped;
    PresetFileParser factoryParser(nullptr, &shipped, nullptr);
    const auto* bank = shipped.getBank();
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->getTagName(), "Bank");
    EXPECT_EQ(bank->getNumChildElements(), 109);
    EXPECT_EQ(shipped.getBank(), bank); // parsed once
    // Samples both ends of the range and two places within it. Each program must come out of
    // loadProgram at version 6.
    for (const char* url : {"[Fact]/1", "[Fact]/46", "[Fact]/108", "[Fact]/109"}) {
        const auto program = factoryParser.loadProgram(url);
        ASSERT_NE(program, nullptr) << url;
        EXPECT_EQ(program->getTagName(), "Program");
        EXPECT_EQ(getVersionAttribute(*program), 6);
    }
    EXPECT_EQ(factoryParser.loadProgram("[Fact]/0"), nullptr);
    EXPECT_EQ(factoryParser.loadProgram("[Fact]/110"), nullptr);
    EXPECT_EQ(factoryParser.loadProgram("[Fact]"), nullptr);

    // The second call checks that a failed parse stays a plain null result when the bank is asked
    // for again.
    FactoryPresets broken("<Bank><unclosed");
    EXPECT_EQ(broken.getBank(), nullptr);
    EXPECT_EQ(broken.getBank(), nullptr);
}

TEST_F(Parser, ValidateChecksOriginAndVersionAndUpgrades) {
    // validate works on the element in place, so the lambda hands the element back and the caller
    // can look at what the upgrade did to it.
    auto check = [&](const juce::String& text) {
        auto e = juce::parseXML(text);
        parser.validate(*e);
        return e;
    };
    // The product name is compared without regard to case, but a document with no Application
    // attribute is refused as foreign.
    EXPECT_NO_THROW(check("<Program Application=\"lyrant\" Version=\"6\"/>"));
    expectError([&] { check("<Program Version=\"6\"><Parameters/></Program>"); }, presets::kNotForThisProduct);
    expectError([&] { check("<Program Application=\"Other\" Version=\"6\"/>"); }, presets::kNotForThisProduct);
    expectError([&] { check("<Program Application=\"Lyrant\" Version=\"7\"/>"); }, presets::kNewerVersion);
    // The bank carries the right product name, so this refusal is about the root tag: a Bank is
    // not a document that validate accepts.
    expectError([&] { check(bankText(1)); }, presets::kInvalidPresetData);
    // An older document is raised to version 6 and gets values it lacked: the empty Parameters
    // element now has an L1Volume.
    const auto upgraded = check("<Program Application=\"Lyrant\" Version=\"3\"><Parameters/></Program>");
    EXPECT_EQ(getVersionAttribute(*upgraded), 6);
    EXPECT_EQ(upgraded->getChildByName("Parameters")->getStringAttribute("L1Volume"), "0.5");
    // A Partset of version 6 passes here (the document refuses it later).
    EXPECT_NO_THROW(check("<Partset Application=\"Lyrant\" Version=\"6\"/>"));
}

// A version that is no decimal number in 32 bits is damage, never an old
// document: preset files, partsets and state chunks refuse it with their
// damaged-data message; a newer version in range is refused as newer.
TEST_F(Parser, VersionsOutOfRangeAreDamage) {
    struct Case {
        const char* version;
        const char* fileRefusal;  // null: accepted
        const char* chunkRefusal;
    };
    // 2147483647 is the largest signed 32-bit number, so it still counts as a newer version, while
    // one more is damage. Surrounding spaces and leading zeros are accepted, but a sign, a
    // fraction or a hex prefix is not.
    const Case cases[] = {
        {"99999999999999999999", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"NaN", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"-5", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"6.0", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"0x6", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"2147483648", presets::kInvalidPresetData, presets::kInvalidStateData},
        {"2147483647", presets::kNewerVersion, presets::kNewerVersion},
        {"7", presets::kNewerVersion, presets::kNewerVersion},
        {" 6 ", nullptr, nullptr},
        {"0005", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("Version \"") + c.version + "\"");
        const juce::String text = "<Program Application=\"Lyrant\" Version=\"" + juce::String(c.version) +
                                  "\"><Parameters ChorusOn=\"0\"/></Program>";
        auto program = juce::parseXML(text);
        // The replacement changes the opening and the closing tag alike, which gives a well-formed
        // Partset with the same version.
        auto partset = juce::parseXML(text.replace("Program", "Partset"));
        if (c.fileRefusal == nullptr) {
            EXPECT_NO_THROW(parser.validate(*program));
            EXPECT_NO_THROW(parser.validatePartset(*partset));
            // Two equal chunks are built here, one for the pointer and one for the size. Both
            // temporaries live until the full expression ends, so the pointer stays valid during
            // the call.
            EXPECT_NO_THROW(parser.parseStateChunk(chunkOf(text).getData(), chunkOf(text).getSize()));
            continue;
        }
        // Keeps the text from before the call, to show that a refused document is left as it was
        // and not half upgraded.
        const auto unchanged = program->toString();
        expectError([&] { parser.validate(*program); }, c.fileRefusal);
        EXPECT_EQ(program->toString(), unchanged);  // not upgraded
        expectError([&] { parser.validatePartset(*partset); }, c.fileRefusal);
        const auto chunk = chunkOf(text);
        expectError([&] { parser.parseStateChunk(chunk.getData(), chunk.getSize()); }, c.chunkRefusal);
    }
}

TEST_F(Parser, StateChunksWithBanksAndPrograms) {
    // CurrentProgram counts from 0 while preset URLs count from 1: the value 2 selects "Program
    // 3", and [BkCk]/1 is "Program 1".
    const auto bankChunk = chunkOf(bankText(3, " CurrentProgram=\"2\""));
    const auto loaded = parser.parseStateChunk(bankChunk.getData(), bankChunk.getSize());
    EXPECT_EQ(nameOf(loaded), "Program 3");
    EXPECT_EQ(nameOf(parser.parse("[BkCk]/1")), "Program 1");
    ASSERT_NE(parser.getHostBank(), nullptr);

    // A chunk with a single Program drops the bank remembered from the chunk before, so [BkCk]
    // URLs stop resolving.
    const auto programChunk = chunkOf(programText("Single"));
    EXPECT_EQ(nameOf(parser.parseStateChunk(programChunk.getData(), programChunk.getSize())), "Single");
    EXPECT_EQ(parser.getHostBank(), nullptr);
    EXPECT_EQ(parser.parse("[BkCk]/1"), nullptr);

    // With three programs the valid CurrentProgram values are 0 to 2, so 3 and -1 are refused and
    // not clamped. A Partset is no host state, and the tag "bank" in lower case is not taken for a
    // Bank.
    for (const auto& text : {bankText(3, " CurrentProgram=\"3\""), bankText(3, " CurrentProgram=\"-1\""),
                             juce::String("<Partset Application=\"Lyrant\" Version=\"6\"><Parameters/></Partset>"),
                             juce::String("<bank Version=\"1\" Application=\"Lyrant\"/>")}) {
        const auto chunk = chunkOf(text);
        expectError([&] { parser.parseStateChunk(chunk.getData(), chunk.getSize()); }, presets::kInvalidStateData);
    }
    const auto foreign = chunkOf("<Program Application=\"Other\" Version=\"6\"><Parameters/></Program>");
    // A well-formed chunk of another product keeps its own message and is not reported as damaged
    // data.
    expectError([&] { parser.parseStateChunk(foreign.getData(), foreign.getSize()); }, presets::kNotForThisProduct);
    // Four bytes hold the magic alone, with no room for the length word that must follow it.
    expectError([&] { parser.parseStateChunk("VC2!", 4); }, presets::kInvalidStateData);
}

TEST_F(Parser, HostileInputFailsCleanlyAndFast) {
    const auto start = std::chrono::steady_clock::now();
    // The first text has an entity that refers to itself. In the second each level repeats the one
    // before ten times: 10 characters grow to 100, 1000 and 10000, and eight references to d would
    // make 80000. The third has an entity declaration outside a doctype.
    const char* dtds[] = {
        "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"&a;\">]><Program Application=\"Lyrant\" "
        "Version=\"6\" Name=\"&a;\"><Parameters/></Program>",
        "<!doctype p [<!entity a \"aaaaaaaaaa\"><!entity b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!entity c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!entity d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<Program Application=\"Lyrant\" Version=\"6\" Name=\"&d;&d;&d;&d;&d;&d;&d;&d;\"><Parameters/></Program>",
        "<Program Application=\"Lyrant\" Version=\"6\"><!ENTITY x SYSTEM \"file:///etc/passwd\"><Parameters/></Program>",
    };
    for (const char* text : dtds) {
        SCOPED_TRACE(text);
        // Built by hand because chunkOf would have to parse the text first. The layout is the
        // magic, a length word in the host's byte order, the text, and a closing zero byte that
        // the length leaves out.
        juce::MemoryBlock chunk;
        chunk.append("VC2!", 4);
        const auto n = static_cast<uint32_t>(std::strlen(text));
        chunk.append(&n, 4);
        chunk.append(text, n);
        chunk.append("", 1);
        expectError([&] { parser.parseStateChunk(chunk.getData(), chunk.getSize()); }, presets::kInvalidStateData);
        write("Evil.xml", juce::String(text));
        expectError([&] { parser.loadProgram("[User]/Evil.xml"); }, presets::kInvalidPresetData);
        write("Evil.fxp", chunkFile(chunk, presetfiles::kFxpChunkOffset));
        // The same document that makes loadProgram throw from an XML file gives a plain null
        // through an fxp.
        EXPECT_EQ(parser.parse("[UsFp]/Evil.fxp"), nullptr);
    }

    // Random bytes, with and without the magic, and lying length words.
    std::mt19937 random(1234);
    // The fixed seed makes each run use the same bytes, so a failure can be repeated. Sizes run
    // from 0 to 399, which includes the empty block.
    for (int round = 0; round < 300; ++round) {
        juce::MemoryBlock bytes(static_cast<size_t>(random() % 400), false);
        for (size_t i = 0; i < bytes.getSize(); ++i)
            static_cast<uint8_t*>(bytes.getData())[i] = static_cast<uint8_t>(random());
        // Rounds divisible by 3 get the magic and rounds divisible by 5 a length of 0xFFFFFFFF, so
        // a round such as 15 has both. The size check keeps both writes inside the block.
        if (round % 3 == 0 && bytes.getSize() >= 8)
            std::memcpy(bytes.getData(), "VC2!", 4);
        if (round % 5 == 0 && bytes.getSize() >= 8)
            std::memset(static_cast<char*>(bytes.getData()) + 4, 0xff, 4);
        // Accepting and refusing are both fine here; what must not happen is a crash or an
        // exception of another type.
        try {
            parser.parseStateChunk(bytes.getData(), bytes.getSize());
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(presetfiles::readChunkFile(bytes.getData(), bytes.getSize(), presetfiles::kFxpChunkOffset), nullptr);
        EXPECT_EQ(presetfiles::readChunkFile(bytes.getData(), bytes.getSize(), presetfiles::kFxbChunkOffset), nullptr);
    }
    // The length is given because the data contains a zero byte, at which a C string would end.
    write("Random.xml", juce::MemoryBlock("\xff\xfe<Program\x00\x80", 12));
    EXPECT_EQ(parser.parse("[User]/Random.xml"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Parser, DeepOrTangledMarkupIsRefusedBeforeTheParserSeesIt) {
    // Closers are fixed as "</a>", so the opening text must start an element named a.
    const auto nested = [](int levels, const std::string& open, const std::string& inner = {}) {
        std::string text;
        for (int i = 0; i < levels; ++i)
            text += open;
        text += inner;
        for (int i = 0; i < levels; ++i)
            text += "</a>";
        return juce::String(text);
    };
    struct Case {
        const char* what;
        juce::String text;
        presetxml::ParseResult expected;
    };
    // The limit lies between 128 and 129 nested elements. The accepted case also has a self-closed
    // element at its innermost point, which does not count as a further level, and an escaped
    // closer that must not count as one. In the 300000 case three characters per opener make
    // 900000, so the cut keeps the openers and drops all closers.
    const Case cases[] = {
        {"128 levels", nested(128, "<a>", "<b x=\"&lt;/a&gt;&#x41;\"/>"), presetxml::ParseResult::ok},
        {"129 levels", nested(129, "<a>"), presetxml::ParseResult::malformed},
        // Far deeper than any thread's stack holds, unbalanced, quoted closers.
        {"300000 levels", nested(300000, "<a>").substring(0, 900000), presetxml::ParseResult::malformed},
        {"closers in quotes", nested(200, "<a x=\"/>\" y='</a>'>"), presetxml::ParseResult::malformed},
        {"closers in comments", "<r>" + nested(150, "<a><!-- </a></a> -->"), presetxml::ParseResult::malformed},
        {"closers in CDATA", "<r>" + nested(150, "<a><![CDATA[</a></a>]]>"), presetxml::ParseResult::malformed},
        {"instruction inside", "<a><?x?>b</a>", presetxml::ParseResult::malformed},
        {"unknown entity", "<a>&x;</a>", presetxml::ParseResult::malformed},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts at a value that none of the cases expects, so a parse that forgot to set the
        // result would fail the comparison.
        presetxml::ParseResult result = presetxml::ParseResult::empty;
        const auto element = presetxml::parseUntrusted(c.text, &result);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(element != nullptr, c.expected == presetxml::ParseResult::ok);
    }
    // The same through a host state chunk and a preset file.
    const auto deep = "<Program Application=\"Lyrant\" Version=\"6\"><Parameters/>" + nested(100000, "<a>") + "</Program>";
    juce::MemoryBlock chunk;
    chunk.append("VC2!", 4);
    // The byte count leaves out the terminating zero, so n + 1 bytes are copied below to include
    // it.
    const auto n = static_cast<uint32_t>(deep.getNumBytesAsUTF8());
    chunk.append(&n, 4);
    chunk.append(deep.toRawUTF8(), n + 1);
    expectError([&] { parser.parseStateChunk(chunk.getData(), chunk.getSize()); }, presets::kInvalidStateData);
    write("Deep.xml", deep);
    // Excessive depth in a preset file gives null, while the same text in a state chunk throws.
    EXPECT_EQ(parser.loadProgram("[User]/Deep.xml"), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST_F(Parser, TruncatedAndOversizedChunkFilesAreRefused) {
    const auto chunk = chunkOf(programText("C"));
    const auto fxp = chunkFile(chunk, presetfiles::kFxpChunkOffset);
    const auto fxb = chunkFile(chunkOf(bankText(2)), presetfiles::kFxbChunkOffset);
    struct Case {
        const char* what;
        juce::MemoryBlock bytes;
        bool fxb;
    };
    // Each case breaks one thing: the file ends too early, the size word claims more than is there
    // (by a single byte in one case), or the sizes agree but the chunk lacks its magic. A size of
    // 0xFFFFFFFF also catches arithmetic that wraps round in 32 bits when the offset is added.
    const Case cases[] = {
        {"fxp cut inside the chunk", juce::MemoryBlock(fxp.getData(), fxp.getSize() - 1), false},
        {"fxp of 59 bytes", juce::MemoryBlock(fxp.getData(), 59), false},
        {"fxp size word past the end", chunkFile(chunk, presetfiles::kFxpChunkOffset, chunk.getSize() + 1), false},
        {"fxp size word 0xFFFFFFFF", chunkFile(chunk, presetfiles::kFxpChunkOffset, 0xffffffffLL), false},
        {"fxb of 100 bytes", juce::MemoryBlock(fxb.getData(), 100), true},
        {"fxb of 159 bytes", juce::MemoryBlock(fxb.getData(), 159), true},
        {"fxb size word 0xFFFFFFFF", chunkFile(chunk, presetfiles::kFxbChunkOffset, 0xffffffffLL), true},
        {"fxp whose chunk is not a state chunk", chunkFile(juce::MemoryBlock("XXXXabcd<a/>", 12),
                                                           presetfiles::kFxpChunkOffset), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write(c.fxb ? "t.fxb" : "t.fxp", c.bytes);
        const auto path = presetFile(c.fxb ? "t.fxb" : "t.fxp").getFullPathName();
        // Checks the reader itself and then the URL route, since both must answer damage with
        // null.
        EXPECT_EQ(c.fxb ? presetfiles::readFxbFile(path) : presetfiles::readFxpFile(path), nullptr);
        EXPECT_EQ(parser.parse(c.fxb ? "[UsFb]/t.fxb/0" : "[UsFp]/t.fxp"), nullptr);
    }
    // The undamaged file must load, which shows that the refusals above come from the damage and
    // not from the way the files are built.
    write("ok.fxp", fxp);
    EXPECT_NE(presetfiles::readFxpFile(presetFile("ok.fxp").getFullPathName()), nullptr);
    EXPECT_EQ(presetfiles::readFxpFile(presetFile("none.fxp").getFullPathName()), nullptr);
}

// A size over the limit is given so that it shows the difference: in MB
// (2^20 bytes) with one decimal, or in bytes where both would read the same.
TEST(SizeMessages, ASizeOverTheLimitShowsTheDifference) {
    constexpr int64_t kMB = 1024 * 1024;
    struct Case {
        int64_t bytes;
        const char* figure;
    };
    // The limit of 64 MB is 67108864 bytes. A tenth of a MB in whole bytes is 104857, slightly
    // under 0.1, so the third case reads 64.1 only because the figure is rounded and not cut off.
    const Case cases[] = {
        {64 * kMB + 1, "67108865 bytes; at most 67108864 bytes"},
        {64 * kMB + 50000, "67158864 bytes; at most 67108864 bytes"},  // 64.05 MB reads 64.0
        {64 * kMB + kMB / 10, "64.1 MB; at most 64.0 MB"},
        {70 * kMB, "70.0 MB; at most 64.0 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(presets::tooLargeStateMessage(c.bytes),
                  "Lyrant state could not be restored because it is too large (" + juce::String(c.figure) + ").");
        EXPECT_EQ(presets::tooLargeToSaveMessage(c.bytes),
                  "Preset could not be saved because it would be too large to be loaded again (" +
                      juce::String(c.figure) + ").");
    }
}

TEST_F(Parser, OnlyRegularFilesAreRead) {
    // A FIFO used to block the reader until a writer came; a device, a
    // socket, a folder or a link loop named like a preset must fail as a
    // missing file does, at once.
    struct Kind {
        const char* what;
        std::function<void(const juce::File&)> make;
    };
    // /dev/zero never reaches an end, so a reader that trusted it would not finish. The loop is a
    // link whose target is its own name.
    const Kind kinds[] = {
        {"FIFO", [](const juce::File& f) { ASSERT_EQ(::mkfifo(f.getFullPathName().toRawUTF8(), 0600), 0); }},
        {"device", [](const juce::File& f) { ASSERT_EQ(::symlink("/dev/zero", f.getFullPathName().toRawUTF8()), 0); }},
        {"socket",
         [](const juce::File& f) {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const auto path = f.getFullPathName().toStdString();
             // The path must be strictly shorter than sun_path, because the copy below includes
             // the terminating zero.
             ASSERT_LT(path.size(), sizeof address.sun_path);
             std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
             // Binding creates the socket's entry in the folder, and the entry remains after the
             // descriptor is closed.
             ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
             ::close(fd);
         }},
        {"directory", [](const juce::File& f) { ASSERT_TRUE(f.createDirectory().wasOk()); }},
        {"link loop",
         [](const juce::File& f) { ASSERT_EQ(::symlink(f.getFileName().toRawUTF8(), f.getFullPathName().toRawUTF8()), 0); }},
    };
    const char* urls[] = {"[User]/x.xml", "[UsBk]/x.xml/1", "[UsFp]/x.fxp", "[UsFb]/x.fxb/1", "[UsFb]/x.fxb/0"};
    for (const auto& kind : kinds) {
        for (const char* url : urls) {
            SCOPED_TRACE(std::string(kind.what) + " " + url);
            // Cuts the URL down to the file name: "[UsBk]/x.xml/1" becomes "x.xml/1" and then
            // "x.xml".
            juce::String name = juce::String(url).fromFirstOccurrenceOf("/", false, false);
            if (name.containsChar('/'))
                name = name.upToFirstOccurrenceOf("/", false, false);
            const auto file = presetFile(name);
            kind.make(file);
            EXPECT_EQ(parser.loadProgram(url), nullptr);
            if (juce::String(url).startsWith("[UsF"))
                EXPECT_EQ((name.endsWith("fxp") ? presetfiles::readFxpFile(file.getFullPathName())
                                                : presetfiles::readFxbFile(file.getFullPathName())),
                          nullptr);
            // Several URLs share a name, and creating an entry where one exists would fail, so
            // each is removed at once. A symbolic link is removed itself, and its target stays
            // untouched.
            std::filesystem::remove_all(file.getFullPathName().toStdString());
        }
    }
}

// Of the wrapper types tried, AAX alone gives false; even the undefined type counts as not AAX.
TEST(WrapperCheck, ComparesTheFrameworksWrapperNames) {
    EXPECT_FALSE(isNotAaxWrapper(juce::AudioProcessor::wrapperType_AAX));
    for (auto type : {juce::AudioProcessor::wrapperType_VST, juce::AudioProcessor::wrapperType_Standalone,
                      juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Undefined})
        EXPECT_TRUE(isNotAaxWrapper(type)) << type;
}

TEST_F(Parser, PartsetsFromFilesAndFactoryLists) {
    // The name "Osc" ties the parts together: it is the key of the factory list and the folder
    // that the [Part] URL names.
    PartsetDescriptor osc("Osc", "Oscillator", 0, 0);
    partsets.setFactoryPartsets("Osc", "<Partsets><Partset Application=\"Lyrant\" Version=\"6\" Name=\"F1\"/>"
                                       "<Partset Application=\"Lyrant\" Version=\"6\" Name=\"F2\"/></Partsets>");
    // Factory partsets count from 1 like programs, so 2 is the second entry and 3 is past the end.
    EXPECT_EQ(nameOf(parser.loadPartset(osc, "[FPrt]/2")), "F2");
    EXPECT_EQ(parser.loadPartset(osc, "[FPrt]/3"), nullptr);

    auto file = home.folder().getChildFile("Lyrant/Partsets/Osc/Mine.xml");
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(file.replaceWithText("<Partset Application=\"Lyrant\" Version=\"6\" Name=\"Mine\"><Parameters/></Partset>"));
    EXPECT_EQ(nameOf(parser.loadPartset(osc, "[Part]/Osc/Mine.xml")), "Mine");
    EXPECT_EQ(parser.loadPartset(osc, "[Part]/../Presets/x.xml"), nullptr);
    EXPECT_EQ(parser.loadPartset(osc, "[User]/Mine.xml"), nullptr);
    ASSERT_TRUE(file.replaceWithText("<Partset Application=\"Lyrant\" Version=\"9\"/>"));
    // The file is found and read, so the version problem is thrown with its message and not hidden
    // behind a null.
    expectError([&] { parser.loadPartset(osc, "[Part]/Osc/Mine.xml"); }, presets::kNewerVersion);

    // The tag is matched with case, so a "bank" yields nothing although it has a Program child. A
    // null bank is tolerated too.
    EXPECT_EQ(getBankProgram(juce::parseXML("<bank><Program/></bank>").get(), 1), nullptr);
    EXPECT_EQ(getBankProgram(nullptr, 1), nullptr);
}

TEST_F(Parser, SaveReplacesTheFileAtomically) {
    const auto target = presetFile("Saved.xml");
    // The file exists beforehand, so the save has to replace old content and not just create a
    // file.
    ASSERT_TRUE(target.replaceWithText("old"));
    const auto element = juce::parseXML(programText("New"));
    parser.saveToFile(*element, target);
    EXPECT_EQ(target.loadFileAsString(), presetxml::toFileText(*element));
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories |
                                                                 juce::File::ignoreHiddenFiles, "*"), 1);

    // A directory in the way: the save fails and leaves it alone.
    const auto blocked = presetFile("Blocked.xml");
    // The folder is given content, so that a save which cleared the way by deleting it would be
    // noticed.
    ASSERT_TRUE(blocked.createDirectory());
    ASSERT_TRUE(blocked.getChildFile("inside").replaceWithText("keep"));
    expectError([&] { parser.saveToFile(*element, blocked); },
                presets::cannotSaveMessage("a folder has that name").toRawUTF8());
    EXPECT_EQ(blocked.getChildFile("inside").loadFileAsString(), "keep");

    // A write that runs out of file size: the old file stays whole.
    juce::String big = "<Program Application=\"Lyrant\" Version=\"6\" Notes=\"";
    // The notes alone take 20000 bytes, well over the 4096-byte limit set below, so the write must
    // fail part way.
    big << juce::String::repeatedString("x", 20000) << "\"><Parameters/></Program>";
    const auto large = juce::parseXML(big);
    rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default SIGXFSZ ends the process. With the signal ignored, the write returns an error
    // that saveToFile can turn into its message.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered; the hard limit stays, so an ordinary user may raise the soft
    // one again afterwards.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept in a flag and checked later, because the limit covers every file the
    // process writes, including a test log. Limit and handler are put back before the next
    // expectation.
    bool threw = false;
    try {
        parser.saveToFile(*large, target);
    } catch (const std::runtime_error& e) {
        threw = juce::String(e.what()) == presets::cannotSaveMessage("the file is too large for the disk");
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(threw);
    // The text of the first successful save must survive. The count after this takes in hidden
    // files too, unlike the one above, and finds two entries: Saved.xml and the folder
    // Blocked.xml, whose content is not searched.
    EXPECT_EQ(target.loadFileAsString(), presetxml::toFileText(*element));
    // No temporary file is left behind.
    EXPECT_EQ(target.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*"), 2);
}
