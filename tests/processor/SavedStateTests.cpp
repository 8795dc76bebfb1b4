#include "ProcessorFixture.h"

#include "engine/SavedState.h"

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace veltra::test
{
namespace
{

// Takes the same path as a host: the processor fills a binary block, which is then read back as
// XML. The result is null when the block holds no readable document.
std::unique_ptr<juce::XmlElement> save (VeltraProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

std::unique_ptr<juce::XmlElement> saveOnAnotherThread (VeltraProcessor& p)
{
    std::unique_ptr<juce::XmlElement> xml;
    std::thread host ([&] { xml = save (p); });
    // The calling thread is blocked here, so a save that waited without limit for the message
    // thread would never return.
    host.join();
    return xml;
}

juce::MemoryBlock toBlock (const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    return block;
}

void restore (VeltraProcessor& p, const juce::XmlElement& xml)
{
    const auto block = toBlock (xml);
    // The block is gone when this function returns, so the pointer is good for the length of the
    // call only.
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::string patternIn (const juce::XmlElement& doc, int layer)
{
    auto* element = doc.getChildByName (layerName ("Pattern", layer));
    // A missing element gives a text that no pattern's description equals, so the comparison fails
    // readably instead of following a null pointer.
    return element == nullptr ? std::string ("<none>") : describe (fromXml (*element));
}

// Does what the fixture's raw does, for processors other than its own. The value is the plain one,
// not the normalised one.
float rawOf (VeltraProcessor& p, const char* name, int layer)
{
    return p.parameters.getRawParameterValue (VeltraProcessor::idOf (name, layer))->load();
}

void setRawOf (VeltraProcessor& p, const char* name, int layer, float value)
{
    auto* param = p.parameters.getParameter (VeltraProcessor::idOf (name, layer));
    // The plain value is normalised first, because that is the form a host sends.
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

/** Gives a processor a state that differs from a fresh one in every saved value. */
void makeDistinct (VeltraProcessor& p)
{
    p.setGrid (0, 7);
    p.setGrid (1, 64);

    // The drawn points run from 0 to 1 in time, and the outer ones have the values of a and b, 0.2
    // and 0.8.
    Cell drawn;
    drawn.shape = draw;
    drawn.a = 0.2f;
    drawn.b = 0.8f;
    drawn.points = { { 0.0f, 0.2f }, { 0.3f, 0.95f }, { 1.0f, 0.8f } };

    // Two cells that meet at 0.5 in both position and value, so the round trip has to carry from
    // and to as well as the levels.
    auto left = sawCell (0.0f, 0.5f);
    left.to = 0.5f;
    auto right = sawCell (0.5f, 1.0f);
    right.from = 0.5f;

    p.layers[2].pattern.cells = { drawn, left, right, holdCell (0.3f) };
    p.publishPattern (2);
    p.layers[3].pattern.cells = { sawCell (0.9f, 0.1f) };
    p.layers[3].pattern.cells[0].shape = sineS;
    p.publishPattern (3);

    p.setStart (0, 1.5);
    p.setStart (3, 12.25);
    p.setLengthInBars (1, 24);
    // Stays below 256, the most the reader accepts; a larger number would not come back unchanged.
    p.customBars[2] = 200;
    p.accentHue = 0.3f;
    p.setCurrentLayer (2);

    setRawOf (p, "min", 1, 0.25f);
    setRawOf (p, "max", 1, 0.75f);
    setRawOf (p, "oneShot", 3, 1.0f);
    setRawOf (p, "length", 2, 2.0f);
}

/** Gives a processor values that differ from makeDistinct's, a project of its own. */
void makeOtherDistinct (VeltraProcessor& p)
{
    p.setGrid (0, 5);
    p.layers[1].pattern.cells = { holdCell (0.6f), sawCell (0.2f, 0.9f) };
    p.publishPattern (1);

    p.setStart (1, 4.0);
    p.setStart (2, 0.5);
    p.customBars[0] = 3;
    p.customBars[3] = 99;
    p.accentHue = 0.6f;
    p.setCurrentLayer (3);

    setRawOf (p, "min", 0, 0.1f);
    setRawOf (p, "max", 0, 0.9f);
    setRawOf (p, "min", 1, 0.4f);
    setRawOf (p, "max", 1, 0.6f);
    setRawOf (p, "oneShot", 0, 1.0f);
    setRawOf (p, "length", 3, 4.0f);
}

/** The parts in which a saved document differs from a project, by name; empty when
    it is that project whole. */
std::string differences (const juce::XmlElement& saved, const juce::XmlElement& project)
{
    juce::StringArray found;

    for (int i = 0; i < project.getNumAttributes(); ++i)
    {
        const auto name = project.getAttributeName (i);

        if (saved.getStringAttribute (name) != project.getAttributeValue (i))
            found.add (name);
    }

    auto* savedTree = saved.getChildByName ("PARAMETERS");
    auto* projectTree = project.getChildByName ("PARAMETERS");

    if (savedTree == nullptr || projectTree == nullptr)
    {
        found.add ("PARAMETERS");
    }
    else
    {
        for (auto* param : projectTree->getChildIterator())
        {
            const auto id = param->getStringAttribute ("id");
            auto* other = savedTree->getChildByAttribute ("id", id);

            const auto value = (float) param->getDoubleAttribute ("value");

            if (other == nullptr || (float) other->getDoubleAttribute ("value") != value)
                found.add (id);
        }
    }

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
        if (patternIn (saved, i) != patternIn (project, i))
            found.add (layerName ("Pattern", i));

    auto* savedHosted = saved.getChildByName ("Hosted");
    auto* projectHosted = project.getChildByName ("Hosted");

    if (savedHosted == nullptr || projectHosted == nullptr || ! savedHosted->isEquivalentTo (projectHosted, false))
        found.add ("Hosted");

    return found.joinIntoString (" ").toStdString();
}

using SavedState = ProcessorTest;

//==============================================================================
TEST_F (SavedState, RoundTripCarriesEverySavedValue)
{
    makeDistinct (processor);
    const auto saved = save (processor);
    ASSERT_NE (saved, nullptr);

    // Never prepared for playback, so the restore has to work before a host has set a sample rate.
    VeltraProcessor other;
    NotificationLog log;
    other.addListener (&log);
    // Leaves something on the undo stack, without which the check for an empty one further down
    // would prove nothing.
    other.pushUndo();
    restore (other, *saved); // on the message thread the document applies at once
    // The log is destroyed before the processor it listens to, so it has to be taken off first.
    other.removeListener (&log);

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (describe (other.layers[(size_t) i].pattern), describe (processor.layers[(size_t) i].pattern));
        // The audio side's copy has to match as well, which shows that a restore also publishes
        // the cells it read.
        EXPECT_EQ (describe (other.layers[(size_t) i].audioPattern), describe (processor.layers[(size_t) i].pattern));
        EXPECT_EQ (other.layers[(size_t) i].start.load(), processor.layers[(size_t) i].start.load());
        EXPECT_EQ (other.customBars[(size_t) i].load(), processor.customBars[(size_t) i].load());
        // The selection is no part of the document; a restore leaves it empty.
        EXPECT_EQ (other.layers[(size_t) i].selection, juce::Range<int>());

        for (auto* name : { "length", "min", "max", "oneShot" })
            EXPECT_EQ (rawOf (other, name, i), raw (name, i)) << name;
    }

    EXPECT_EQ (other.accentHue.load(), 0.3f);
    EXPECT_EQ (other.getCurrentLayer(), 2);
    EXPECT_TRUE (other.undoStack.empty());
    EXPECT_EQ (other.statusText, "No plugin");
    EXPECT_TRUE (log.contains ("layer"));
    EXPECT_TRUE (log.contains ("start"));
    EXPECT_TRUE (log.contains ("customLength"));
    EXPECT_TRUE (log.contains ("pattern"));

    const auto again = save (other);
    // Saving again catches a lost value that the checks above do not list. With false as the
    // second argument, the order of attributes has to match too.
    EXPECT_TRUE (again->isEquivalentTo (saved.get(), false)) << saved->toString() << "\n---\n" << again->toString();
}

TEST_F (SavedState, DocumentLayout)
{
    makeDistinct (processor);
    const auto saved = save (processor);
    ASSERT_NE (saved, nullptr);

    EXPECT_EQ (saved->getTagName(), "Veltra");
    // The first layer's names carry no number and the others count from 2. The loop below checks
    // the order as well as the names.
    const char* attributes[] = { "stateVersion", "accentHue", "layer", "start", "start2", "start3", "start4",
                                 "customBars", "customBars2", "customBars3", "customBars4" };
    ASSERT_EQ (saved->getNumAttributes(), 11);

    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (saved->getAttributeName (i), attributes[i]);

    EXPECT_EQ (saved->getStringAttribute ("stateVersion"), "2");
    // Layer index 1, which makeDistinct set to 24 bars.
    EXPECT_EQ (saved->getStringAttribute ("customBars2"), "24");

    const char* children[] = { "PARAMETERS", "Pattern", "Pattern2", "Pattern3", "Pattern4", "Hosted" };
    ASSERT_EQ (saved->getNumChildElements(), 6);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (saved->getChildElement (i)->getTagName(), children[i]);

    auto* hosted = saved->getChildByName ("Hosted");
    EXPECT_EQ (hosted->getStringAttribute ("bundle"), "");
    // Nothing is hosted or mapped here: the first layer's target is written all the same, the
    // second layer's is left out. There is no plug-in state to store, but the slots are still
    // there.
    EXPECT_TRUE (hosted->hasAttribute ("target"));
    EXPECT_FALSE (hosted->hasAttribute ("target2"));
    EXPECT_EQ (hosted->getChildByName ("State"), nullptr);
    EXPECT_NE (hosted->getChildByName ("Slots"), nullptr);
}

//==============================================================================
TEST_F (SavedState, ReaderIsLenientWithNumbers)
{
    VeltraProcessor source;
    // These values differ from what the reader falls back to, so a fallback can be told from a
    // value that was read. A removed "customBars3", for one, has to give 16 and not the 5 saved
    // here.
    source.accentHue = 0.25f;
    source.setCurrentLayer (1);

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
    {
        source.customBars[(size_t) i] = 5;
        source.setStart (i, 3.0);
    }

    const auto base = save (source);

    // Says which value of the restored processor a case looks at. For bars and start, the index
    // picks the layer, from 0.
    enum class Read { hue, bars, layer, start };

    struct Case
    {
        const char* attribute;
        const char* text; // nullptr: removed
        Read read;
        int index;
        double expected;
    };

    // Set on each target before its restore. A missing or non-finite hue leaves it as it is,
    // whereas missing bars, layer and start go to fixed defaults.
    const auto keptHue = 0.75;

    // Finite numbers are clamped: a hue of 1.5 becomes 1, 300 bars become 256, -7 bars become 1
    // and layer 9 becomes 3, the last one. A start of -4 becomes 0, and so does one that is not
    // finite. An unknown or missing version does not stop the reading, so the layer is still the
    // saved 1.
    const Case cases[] = {
        { "accentHue", "1.5", Read::hue, 0, 1.0 },
        { "accentHue", "-0.5", Read::hue, 0, 0.0 },
        { "accentHue", "0.5", Read::hue, 0, 0.5 },
        { "accentHue", nullptr, Read::hue, 0, keptHue },
        { "accentHue", "nan", Read::hue, 0, keptHue },
        { "accentHue", "inf", Read::hue, 0, keptHue },
        { "customBars2", "0", Read::bars, 1, 1 },
        { "customBars2", "300", Read::bars, 1, 256 },
        { "customBars2", "-7", Read::bars, 1, 1 },
        { "customBars3", nullptr, Read::bars, 2, 16 },
        { "customBars", "12", Read::bars, 0, 12 },
        { "layer", "9", Read::layer, 0, 3 },
        { "layer", "-2", Read::layer, 0, 0 },
        { "layer", nullptr, Read::layer, 0, 0 },
        { "layer", "2", Read::layer, 0, 2 },
        { "stateVersion", "7", Read::layer, 0, 1 },
        { "stateVersion", nullptr, Read::layer, 0, 1 },
        { "start2", "-4", Read::start, 1, 0.0 },
        { "start2", nullptr, Read::start, 1, 0.0 },
        { "start2", "nan", Read::start, 1, 0.0 },
        { "start2", "inf", Read::start, 1, 0.0 },
        { "start2", "2.5", Read::start, 1, 2.5 },
        { "start4", "3", Read::start, 3, 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.attribute) + "=" + (c.text != nullptr ? c.text : "(missing)"));
        juce::XmlElement doc (*base);

        // A removed attribute is a case of its own, apart from one whose text is no usable number.
        if (c.text == nullptr)
            doc.removeAttribute (c.attribute);
        else
            doc.setAttribute (c.attribute, c.text);

        // A new processor per case, so no value can be left over from the case before.
        VeltraProcessor target;
        target.accentHue = (float) keptHue;
        restore (target, doc);

        switch (c.read)
        {
            case Read::hue:   EXPECT_FLOAT_EQ (target.accentHue.load(), (float) c.expected); break;
            case Read::bars:  EXPECT_EQ (target.customBars[(size_t) c.index].load(), (int) c.expected); break;
            case Read::layer: EXPECT_EQ (target.getCurrentLayer(), (int) c.expected); break;
            case Read::start: EXPECT_EQ (target.layers[(size_t) c.index].start.load(), c.expected); break;
        }
    }
}

TEST_F (SavedState, ANonFiniteParameterValueCountsAsMissing)
{
    VeltraProcessor source;

    // The document holds 0.3 and 0.6 where the targets start with 0.2 and 0.8, so each result
    // shows where it came from.
    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
    {
        setRawOf (source, "min", i, 0.3f);
        setRawOf (source, "max", i, 0.6f);
    }

    const auto base = save (source);

    // A case can spoil several parameters in different layers at once. The text "1e39" is finite
    // as a double but beyond the largest float, about 3.4e38, so it counts as infinite too.
    struct Case
    {
        std::vector<std::pair<juce::String, const char*>> values; // parameter ID, text
    };

    // Restored over min 0.2, max 0.8 in every layer: the poisoned values keep those.
    const Case cases[] = {
        { { { "min", "nan" } } },
        { { { "max2", "nan" } } },
        { { { "min3", "inf" }, { "max3", "-inf" } } },
        { { { "min4", "-inf" }, { "max", "1e39" } } },
        { { { "min", "nan" }, { "max", "nan" }, { "min2", "nan" }, { "max4", "inf" } } },
    };

    for (const auto& c : cases)
    {
        juce::XmlElement doc (*base);
        auto* tree = doc.getChildByName ("PARAMETERS");
        ASSERT_NE (tree, nullptr);
        juce::StringArray poisoned;

        for (const auto& [id, text] : c.values)
        {
            // Remembers what was spoiled, since these IDs are expected to keep the target's value
            // while the rest take the document's.
            poisoned.add (id);

            for (auto* param : tree->getChildIterator())
                if (param->getStringAttribute ("id") == id)
                    param->setAttribute ("value", text);
        }

        SCOPED_TRACE (tree->toString().toStdString());

        VeltraProcessor target;

        for (int i = 0; i < VeltraProcessor::numLayers; ++i)
        {
            setRawOf (target, "max", i, 0.8f);
            setRawOf (target, "min", i, 0.2f);
        }

        restore (target, doc);
        const auto resaved = save (target);

        for (int i = 0; i < VeltraProcessor::numLayers; ++i)
        {
            for (auto [name, kept, read] : { std::tuple { "min", 0.2f, 0.3f }, std::tuple { "max", 0.8f, 0.6f } })
            {
                const auto id = VeltraProcessor::idOf (name, i);
                SCOPED_TRACE (id.toStdString());
                // In the first case only "min" is spoiled: layer 0 keeps a min of 0.2 but reads a
                // max of 0.6, and the other layers read 0.3 and 0.6.
                const auto expected = poisoned.contains (id) ? kept : read;
                EXPECT_EQ (rawOf (target, name, i), expected);

                // The kept value is what the next save holds, so it survives a second restore.
                auto* saved = resaved->getChildByName ("PARAMETERS")->getChildByAttribute ("id", id);
                ASSERT_NE (saved, nullptr);
                // The fallback of -1 equals none of the expected values, so an attribute left out
                // of the save fails the check.
                EXPECT_EQ ((float) saved->getDoubleAttribute ("value", -1.0), expected);
            }

            // Holds for a mix of kept and read values as well: the larger min is 0.3 and the
            // smaller max 0.6.
            EXPECT_LE (rawOf (target, "min", i), rawOf (target, "max", i));
        }
    }
}

TEST (HostedStateText, DecodesAroundWhiteSpaceAndRefusesMalformedText)
{
    const juce::MemoryBlock state ("hosted plug-in state", 20);
    const auto encoded = state.toBase64Encoding();
    // The encoded text is the size in bytes, a dot and then the characters, here starting with
    // "20.". This keeps the dot and drops the size, so the cases can put another size in front.
    const auto chars = encoded.fromFirstOccurrenceOf (".", true, false);

    struct Case
    {
        juce::String text;
        bool decodes;
    };

    // White space is accepted around the text and between the size and the dot. The size itself
    // has to be there and be a plain number: a missing one, a negative one, one with a letter in
    // it and ones too large for a 32-bit integer are all refused.
    const Case cases[] = {
        { encoded, true },
        { " " + encoded, true },
        { "\n      " + encoded + "\n    ", true },
        { "\t\r\n" + encoded, true },
        { "20 " + chars, true },
        { "", false },
        { "garbage", false },
        { " " + chars, false },
        { "-20" + chars, false },
        { "2x0" + chars, false },
        { "  99999999999" + chars, false },
        { "99999999999999" + chars, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text.toStdString());
        const auto decoded = decodeState (c.text);

        if (c.decodes)
            EXPECT_EQ (decoded, state);
        else
            EXPECT_EQ (decoded.getSize(), 0u);
    }
}

TEST_F (SavedState, ForeignOrBrokenBlocksChangeNothing)
{
    VeltraProcessor source;
    // Makes the document differ from the fixture's processor, so that even a partial restore would
    // change the text compared below.
    makeDistinct (source);
    const auto good = save (source);

    // Puts the state into one text, so a single comparison covers the hue, the current layer and,
    // per layer, the cells, bars, start and two of the parameters.
    const auto before = [this] {
        juce::String s;
        s << processor.accentHue.load() << " " << processor.getCurrentLayer();

        for (int i = 0; i < VeltraProcessor::numLayers; ++i)
            s << " " << describe (processor.layers[(size_t) i].pattern) << " " << processor.customBars[(size_t) i].load() << " "
              << processor.layers[(size_t) i].start.load() << " " << raw ("min", i) << " " << raw ("length", i);

        return s.toStdString();
    };

    const auto original = before();

    // Everything inside is still valid; the root's name alone has to be enough to turn it away.
    juce::XmlElement foreign (*good);
    foreign.setTagName ("Other");
    restore (processor, foreign);
    EXPECT_EQ (before(), original) << "a foreign root";

    const char garbage[] = "not a state block at all";
    processor.setStateInformation (garbage, (int) sizeof (garbage));
    EXPECT_EQ (before(), original) << "an unreadable block";

    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (before(), original) << "an empty block";
    // None of the three blocks may be left waiting to be applied later.
    EXPECT_EQ (processor.keptState, nullptr);
}

TEST_F (SavedState, TagsAreComparedIgnoringCaseAndEmptyPatternsKeepTheirCells)
{
    VeltraProcessor source;
    makeDistinct (source);
    auto doc = save (source);

    // Three tags change case, at the root, the parameter tree and one pattern, to cover each place
    // where names are compared.
    doc->setTagName ("VELTRA");
    doc->getChildByName ("PARAMETERS")->setTagName ("parameters");
    doc->getChildByName ("Pattern2")->setTagName ("pattern2");
    // Two ways of having no cells: an element that is there but empty, and below it one that is
    // gone altogether.
    doc->getChildByName ("Pattern3")->deleteAllChildElements();
    doc->removeChildElement (doc->getChildByName ("Pattern4"), true);

    // Layer 2 is made current first, so that the selection goes to the layer whose Pattern is
    // empty.
    processor.setCurrentLayer (2);
    processor.setSelection ({ 1, 2 });
    // Differs from the 12.25 in the document, so the check further down can tell that the start
    // was read although the layer's Pattern is missing.
    processor.setStart (3, 9.0);
    const auto ownThird = describe (processor.layers[2].pattern);
    const auto ownFourth = describe (processor.layers[3].pattern);

    restore (processor, *doc);

    EXPECT_EQ (describe (processor.layers[0].pattern), describe (source.layers[0].pattern));
    EXPECT_EQ (describe (processor.layers[1].pattern), describe (source.layers[1].pattern)) << "a lower-case Pattern2";
    EXPECT_EQ (rawOf (processor, "min", 1), 0.25f) << "a lower-case parameter tree";
    EXPECT_EQ (describe (processor.layers[2].pattern), ownThird) << "a Pattern without cells leaves the cells";
    EXPECT_EQ (describe (processor.layers[3].pattern), ownFourth) << "a missing Pattern leaves the cells";
    EXPECT_EQ (processor.layers[2].selection, juce::Range<int>()) << "the selection is still reset";
    EXPECT_EQ (processor.layers[3].start.load(), 12.25) << "the start is still read";
    // The audio side keeps the same cells, so both copies still agree after the restore.
    EXPECT_EQ (describe (processor.layers[3].audioPattern), ownFourth);
}

//==============================================================================
TEST_F (SavedState, SaveWhileADocumentWaitsSavesThatDocument)
{
    VeltraProcessor source;
    makeDistinct (source);
    auto doc = save (source);
    doc->getChildByName ("Pattern2")->deleteAllChildElements();
    doc->removeChildElement (doc->getChildByName ("Hosted"), true);

    host ({ "0" });
    processor.setStart (0, 7.0);
    const auto own = [this] (int i) { return describe (processor.layers[(size_t) i].pattern); };
    const std::string ownCells[] = { own (0), own (1), own (2), own (3) };

    // From a host thread whose wait for the message thread runs out (nothing pumps
    // it here), the document waits for the asynchronous update.
    processor.messageThreadWaitMs = 0;
    const auto block = toBlock (*doc);
    std::thread hostThread ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
    hostThread.join();
    ASSERT_NE (processor.keptState, nullptr);
    ASSERT_EQ (own (0), ownCells[0]) << "the layers still show their own cells";

    for (const auto onMessageThread : { true, false })
    {
        SCOPED_TRACE (onMessageThread ? "saved on the message thread" : "saved on a host thread");
        const auto saved = onMessageThread ? save (processor) : saveOnAnotherThread (processor);

        EXPECT_EQ (patternIn (*saved, 0), describe (source.layers[0].pattern));
        EXPECT_EQ (patternIn (*saved, 1), ownCells[1]) << "an empty Pattern of the waiting document is not copied";
        EXPECT_EQ (patternIn (*saved, 2), describe (source.layers[2].pattern));
        EXPECT_EQ (patternIn (*saved, 3), describe (source.layers[3].pattern));
        EXPECT_EQ (saved->getDoubleAttribute ("start"), 1.5);
        EXPECT_EQ (saved->getDoubleAttribute ("start4"), 12.25);
        EXPECT_EQ (saved->getIntAttribute ("customBars2"), 24) << "already applied";
        EXPECT_EQ (saved->getIntAttribute ("layer"), 2) << "the current layer is the waiting document's too";

        auto* hosted = saved->getChildByName ("Hosted");
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getStringAttribute ("bundle"), "");
        EXPECT_EQ (hosted->getChildByName ("State"), nullptr) << "the waiting document unloads the plug-in, so none is saved";
    }

    ASSERT_TRUE (pumpUntil ([&] { return own (0) == describe (source.layers[0].pattern); }));
    EXPECT_EQ (processor.instance, nullptr);
    EXPECT_EQ (processor.statusText, "No plugin");
    EXPECT_EQ (processor.layers[0].start.load(), 1.5);
}

TEST_F (SavedState, ASaveThatARestoreOvertakesIsCopiedAgainFromTheRestoredProject)
{
    VeltraProcessor source;
    makeDistinct (source);
    const auto doc = save (source);

    host ({ "0" });
    ASSERT_NE (patternIn (*save (processor), 2), patternIn (*doc, 2));

    // The host thread's save has copied the live layers and stops at the hosted plug-in,
    // whose lock is held here; meanwhile a whole restore is applied on the message thread.
    std::unique_ptr<juce::XmlElement> saved;
    processor.instanceLock.enter();
    std::thread hostThread ([&] { saved = save (processor); });
    const auto reached = pumpUntil ([&] { return ! processor.hostedCalls.isIdle(); });
    restore (processor, *doc);
    processor.instanceLock.exit();
    hostThread.join();
    ASSERT_TRUE (reached);
    ASSERT_EQ (processor.instance, nullptr) << "the restored project has no plug-in";

    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getChildByName ("Hosted")->getStringAttribute ("bundle"), "");

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
        EXPECT_EQ (patternIn (*saved, i), patternIn (*doc, i)) << "layer " << i;

    EXPECT_EQ (saved->getIntAttribute ("layer"), 2);
    EXPECT_EQ (saved->getDoubleAttribute ("start4"), 12.25);
    EXPECT_EQ (differences (*saved, *doc), "") << "its parameters, hue and custom bars are the restored ones too";
}

TEST_F (SavedState, SavesOverlappingRestoresOfTwoProjectsEachWriteOneOfThemWhole)
{
    VeltraProcessor first, second;
    makeDistinct (first);
    makeOtherDistinct (second);
    const auto a = save (first);
    const auto b = save (second);

    // Plug-ins that are not there, so that the two projects differ in their hosted
    // element too, which each save then copies from the project as it was kept.
    a->getChildByName ("Hosted")->setAttribute ("bundle", "/nowhere/First.vst3");
    b->getChildByName ("Hosted")->setAttribute ("bundle", "/nowhere/Second.vst3");
    b->getChildByName ("Hosted")->setAttribute ("target", "3");

    restore (processor, *a);
    ASSERT_EQ (differences (*save (processor), *a), "");
    ASSERT_EQ (differences (*save (second), *b), "Hosted");

    // One host thread steps through the two projects while another saves over and over.
    const auto blockA = toBlock (*a), blockB = toBlock (*b);
    std::atomic<bool> restoring { true }, saving { true };
    std::vector<std::unique_ptr<juce::XmlElement>> saves;

    std::thread restorer ([&] {
        for (int i = 0; i < 300; ++i)
        {
            const auto& block = i % 2 == 0 ? blockB : blockA;
            processor.setStateInformation (block.getData(), (int) block.getSize());
        }

        restoring = false;
    });

    std::thread saver ([&] {
        while (restoring)
            saves.push_back (save (processor));

        saving = false;
    });

    EXPECT_TRUE (pumpUntil ([&] { return ! saving.load(); }, 120000));
    restorer.join();
    saver.join();

    int mixed = 0;
    std::string firstMixed;

    for (const auto& saved : saves)
    {
        const auto fromA = differences (*saved, *a), fromB = differences (*saved, *b);

        if (! fromA.empty() && ! fromB.empty() && mixed++ == 0)
            firstMixed = "not the first in: " + fromA + "; not the second in: " + fromB;
    }

    EXPECT_GT (saves.size(), 10u);
    EXPECT_EQ (mixed, 0) << "of " << saves.size() << " saves; the first: " << firstMixed;
}

/** A hosted plug-in whose own save takes the message manager's lock, as JUCE's VST3
    hosting does. It first tells the test that a save has asked it, and waits until
    the test lets it go on. */
class LockingSaveInstrument : public FakeInstrument
{
public:
    struct Turns
    {
        std::atomic<int> asked { 0 }, answered { 0 };
        std::atomic<bool> free { false }; ///< go on without waiting
    };

    explicit LockingSaveInstrument (Turns& t) : turns (t) {}

    void getStateInformation (juce::MemoryBlock& destData) override
    {
        const auto turn = ++turns.asked;

        while (turns.answered.load() < turn && ! turns.free.load())
            std::this_thread::yield();

        const juce::MessageManagerLock lock;
        FakeInstrument::getStateInformation (destData);
    }

private:
    Turns& turns;
};

TEST_F (SavedState, ASaveThatEveryRestoreOvertakesReturnsWithinAFewOfThemWithTheNewestProject)
{
    VeltraProcessor source;
    makeDistinct (source);
    const auto doc = save (source);

    LockingSaveInstrument::Turns turns;
    host (std::make_unique<LockingSaveInstrument> (turns));

    std::unique_ptr<juce::XmlElement> saved;
    std::atomic<bool> returned { false };
    std::thread autosave ([&] {
        saved = save (processor);
        returned = true;
    });

    // Each time the save asks the plug-in, a whole restore comes first, and the host
    // loads a plug-in again for the next time, as a host stepping through presets
    // that carry one would.
    int restores = 0;

    while (! returned && restores < 40)
    {
        if (turns.asked.load() > turns.answered.load())
        {
            restore (processor, *doc);
            ++restores;
            host (std::make_unique<LockingSaveInstrument> (turns));
            turns.answered = turns.asked.load();
        }

        pumpMessages (1);
    }

    turns.free = true;
    EXPECT_TRUE (pumpUntil ([&] { return returned.load(); }, 10000));
    autosave.join();

    EXPECT_LE (restores, 4);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (differences (*saved, *doc), "");
}

TEST_F (SavedState, WaitingDocumentWithAHostedPluginSavesItsHostedElement)
{
    auto doc = save (processor);
    // Points into doc, which has to stay alive until the comparison at the end.
    auto* waitingHosted = doc->getChildByName ("Hosted");
    // This bundle and target differ from what is hosted below, so the two cannot be mistaken for
    // each other in the save.
    waitingHosted->setAttribute ("bundle", "/nowhere/Missing.vst3");
    waitingHosted->setAttribute ("target", "7");

    host ({ "0" });
    processor.messageThreadWaitMs = 0;
    const auto block = toBlock (*doc);
    std::thread hostThread ([&] { processor.setStateInformation (block.getData(), (int) block.getSize()); });
    hostThread.join();

    // No messages have been pumped since the hand-over, so the document is still waiting and its
    // plug-in has not been looked for.
    const auto saved = save (processor);
    auto* hosted = saved->getChildByName ("Hosted");
    ASSERT_NE (hosted, nullptr);
    // The element has to come through whole, or a save at this moment would lose the plug-in the
    // host had just asked for.
    EXPECT_TRUE (hosted->isEquivalentTo (waitingHosted, false)) << hosted->toString();
}

TEST_F (SavedState, SavingOffTheMessageThreadSavesThePublishedCells)
{
    processor.setGrid (0, 3);
    // What the audio side holds before the edit, and so what a save from another thread should
    // find.
    const auto published = describe (processor.layers[0].audioPattern);
    processor.layers[0].pattern.cells[0] = holdCell (0.77f); // an edit not yet published
    const auto edited = describe (processor.layers[0].pattern);
    ASSERT_NE (published, edited);

    // A host thread saves the published copy, as the cells may be in the middle of an edit. The
    // message thread, where edits are made, saves the newest cells.
    EXPECT_EQ (patternIn (*saveOnAnotherThread (processor), 0), published);
    EXPECT_EQ (patternIn (*save (processor), 0), edited);
}

TEST_F (SavedState, RestoringAnEmptyBundleUnloadsThePlugin)
{
    // Two layers are mapped, so the unload has more than one target to clear.
    host ({ "0", "1" });
    ASSERT_NE (processor.instance, nullptr);
    ASSERT_EQ (processor.layers[1].targetID, "1");

    auto doc = save (processor);
    auto* hosted = doc->getChildByName ("Hosted");
    ASSERT_NE (hosted->getChildByName ("State"), nullptr);
    // The State element stays in the document: the empty bundle alone decides that no plug-in is
    // loaded.
    hosted->setAttribute ("bundle", "");

    NotificationLog log;
    processor.addListener (&log);
    // Set by hand, so that the check below can see the restore clear it.
    processor.errorShown = true;
    restore (processor, *doc);
    processor.removeListener (&log);

    EXPECT_EQ (processor.instance, nullptr);
    EXPECT_EQ (processor.statusText, "No plugin");
    EXPECT_FALSE (processor.errorShown);
    EXPECT_EQ (processor.bundlePath, "");
    // No Hosted element is held back to be written by a later save.
    EXPECT_EQ (processor.keptHosted, nullptr);

    for (int i = 0; i < VeltraProcessor::numLayers; ++i)
    {
        EXPECT_EQ (processor.layers[(size_t) i].targetID, "") << i;
        // The pointer has to go together with the ID, or it would refer to a parameter of the
        // plug-in that was just unloaded.
        EXPECT_EQ (processor.targetParameters[(size_t) i].load(), nullptr) << i;
    }

    EXPECT_LT (log.indexOf ("aboutToChange"), log.indexOf ("hosted"));
    EXPECT_TRUE (log.contains ("hosted"));
}

} // namespace
} // namespace veltra::test
