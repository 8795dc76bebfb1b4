/*
 * Checks that the files compiled into the program are the ones in the resources directory and can
 * be found by name. A lookup yields a pointer and a size, which go to a helper that compares them
 * byte for byte with the file on disk. The remaining tests cover names that must not be found and
 * compare the licence text with the credits list, so a change to either has to be matched in the
 * other.
 */
#include "kit/BuildInfo.h"

#include <TorvaneAssets.h>
#include <TorvaneLicenses.h>

#include <gtest/gtest.h>

namespace
{
juce::File resourceFile (const char* name)
{
    return juce::File (TORVANE_RESOURCES_DIR).getChildFile (name);
}

void expectEmbeddedCopyOf (const char* data, int size, const char* fileName)
{
    juce::MemoryBlock onDisk;
    ASSERT_TRUE (resourceFile (fileName).loadFileAsData (onDisk)) << fileName;
    // Sizes have to agree first, because memcmp reads the on-disk length from both blocks.
    ASSERT_EQ ((size_t) size, onDisk.getSize()) << fileName;
    EXPECT_EQ (std::memcmp (data, onDisk.getData(), onDisk.getSize()), 0) << fileName;
    EXPECT_EQ (data[size], '\0') << "one zero byte follows the data of " << fileName;
}

TEST (Resources, NamedLookupsFindTheEmbeddedFiles)
{
    // Starts at a value no lookup would give, so a size left unwritten is noticed.
    int size = -1;
    const auto* logo = TorvaneAssets::getNamedResource ("logo_svg", size);
    ASSERT_EQ (logo, TorvaneAssets::logo_svg);
    EXPECT_EQ (size, TorvaneAssets::logo_svgSize);
    expectEmbeddedCopyOf (logo, size, "logo.svg");

    const auto* notices = TorvaneLicenses::getNamedResource ("thirdpartylicenses_txt", size);
    ASSERT_EQ (notices, TorvaneLicenses::thirdpartylicenses_txt);
    EXPECT_EQ (size, TorvaneLicenses::thirdpartylicenses_txtSize);
    expectEmbeddedCopyOf (notices, size, "third-party-licenses.txt");

    EXPECT_STREQ (TorvaneAssets::getNamedResourceOriginalFilename ("logo_svg"), "logo.svg");
    EXPECT_STREQ (TorvaneLicenses::getNamedResourceOriginalFilename ("thirdpartylicenses_txt"),
                  "third-party-licenses.txt");
    EXPECT_EQ (TorvaneAssets::namedResourceListSize, 1);
    EXPECT_STREQ (TorvaneLicenses::namedResourceList[0], "thirdpartylicenses_txt");
    EXPECT_STREQ (TorvaneLicenses::originalFilenames[0], "third-party-licenses.txt");
}

TEST (Resources, UnknownAndMissingNamesFindNothing)
{
    // A file name is not a resource name, and each set knows only its own entries. The cast on
    // nullptr lets the list deduce one element type, const char*.
    for (const char* name : { "logo.svg", "", "thirdpartylicenses_txt", (const char*) nullptr })
    {
        int size = 123;
        EXPECT_EQ (TorvaneAssets::getNamedResource (name, size), nullptr) << (name ? name : "null");
        EXPECT_EQ (size, 0);
    }

    EXPECT_EQ (TorvaneAssets::getNamedResourceOriginalFilename ("logo.svg"), nullptr);
    EXPECT_EQ (TorvaneLicenses::getNamedResourceOriginalFilename ("logo_svg"), nullptr);

    // A null name must find nothing rather than crash.
    EXPECT_EQ (TorvaneAssets::getNamedResourceOriginalFilename (nullptr), nullptr);
    EXPECT_EQ (TorvaneLicenses::getNamedResourceOriginalFilename (nullptr), nullptr);
}

TEST (Resources, NoticesCoverTheLibrariesTheBuildLinks)
{
    const auto notices =
        juce::String::fromUTF8 (TorvaneLicenses::thirdpartylicenses_txt, TorvaneLicenses::thirdpartylicenses_txtSize);

    // The credited versions and the notices must not drift apart.
    for (auto& credit : torvane::builtWithLibraries())
    {
        // A credit ends in its version, and only the word before it is searched for: "Some Library
        // 1.2" needs "Library 1.2" in the notices. With a single word before the version, that
        // whole word is used.
        const auto version = credit.fromLastOccurrenceOf (" ", false, false);
        const auto library = credit.upToLastOccurrenceOf (" ", false, false).fromLastOccurrenceOf (" ", false, false);
        EXPECT_TRUE (notices.contains (library + " " + version)) << credit;
    }

    for (auto* library : { "libpng", "libjpeg-turbo", "FreeType", "zlib", "Brotli", "GNU GENERAL PUBLIC LICENSE" })
        EXPECT_TRUE (notices.contains (library)) << library;
}
} // namespace
