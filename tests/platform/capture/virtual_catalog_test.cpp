/*
 * Tests reading the virtual device catalog from JSON text and from files. parseVirtualCatalog
 * returns a CatalogParseResult holding either a catalog of camera and microphone entries or an
 * error string, and each test checks the one it expects. The cases cover every member given,
 * defaults for members left out, a one-line reason for each kind of malformed input, the catalog
 * kept under share/, and the errors from loading a file.
 */
#include "platform/virtual/virtual_catalog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace lensmoor::test {
using namespace platform;
using namespace platform::virtual_capture;
namespace {

// The third format shows the parser keeps a negative width, a zero height and fractional rates as
// they stand; only the value types and ranges it names in its errors are checked.
TEST(VirtualCatalogTest, ReadsEveryMemberOfAFullCatalog) {
  // Setup
  const char* text = R"({"cameras": [{"name": "Bench Camera",
      "formats": [{"width": 1280, "height": 720, "frameRates": [[1, 30], [60, 60]]},
                  {"width": 960, "height": 540, "frameRates": []},
                  {"width": -4, "height": 0, "frameRates": [[7.5, 29.97]]}],
      "failInput": true, "refuseLock": true, "stopAfterFrames": 12, "notReadyEvery": 3}],
    "microphones": [{"name": "Bench Microphone", "sampleRate": 44100, "channels": 2, "failInput": true}]})";

  // Exercise
  const CatalogParseResult result = parseVirtualCatalog(text);

  // Verification
  ASSERT_TRUE(result.catalog) << result.error;
  ASSERT_EQ(result.catalog->cameras.size(), 1u);
  const VirtualCameraEntry& camera = result.catalog->cameras[0];
  EXPECT_EQ(camera.name, "Bench Camera");
  ASSERT_EQ(camera.formats.size(), 3u);
  EXPECT_EQ(camera.formats[0].width, 1280);
  EXPECT_EQ(camera.formats[0].height, 720);
  ASSERT_EQ(camera.formats[0].frameRates.size(), 2u);
  EXPECT_EQ(camera.formats[0].frameRates[1].minimum, 60);
  EXPECT_EQ(camera.formats[0].frameRates[1].maximum, 60);
  EXPECT_TRUE(camera.formats[1].frameRates.empty());
  EXPECT_EQ(camera.formats[2].width, -4);
  EXPECT_DOUBLE_EQ(camera.formats[2].frameRates[0].maximum, 29.97);
  EXPECT_TRUE(camera.failInput);
  EXPECT_TRUE(camera.refuseLock);
  EXPECT_EQ(camera.stopAfterFrames, 12u);
  EXPECT_EQ(camera.notReadyEvery, 3u);
  ASSERT_EQ(result.catalog->microphones.size(), 1u);
  const VirtualMicrophoneEntry& microphone = result.catalog->microphones[0];
  EXPECT_EQ(microphone.name, "Bench Microphone");
  EXPECT_EQ(microphone.sampleRate, 44100);
  EXPECT_EQ(microphone.channels, 2);
  EXPECT_TRUE(microphone.failInput);
}

// Two cameras may share a name; both are kept in order.
TEST(VirtualCatalogTest, LeftOutMembersTakeTheirDefaults) {
  const CatalogParseResult result = parseVirtualCatalog(R"({"cameras": [{"name": "A"}, {"name": "A", "formats": []}],
                              "microphones": [{"name": "M"}]})");
  ASSERT_TRUE(result.catalog) << result.error;
  ASSERT_EQ(result.catalog->cameras.size(), 2u);
  const VirtualCameraEntry& camera = result.catalog->cameras[0];
  EXPECT_TRUE(camera.formats.empty());
  EXPECT_FALSE(camera.failInput);
  EXPECT_FALSE(camera.refuseLock);
  EXPECT_EQ(camera.stopAfterFrames, 0u);
  EXPECT_EQ(camera.notReadyEvery, 0u);
  // A microphone without sampleRate or channels defaults to 48000 Hz mono.
  EXPECT_EQ(result.catalog->microphones[0].sampleRate, 48000);
  EXPECT_EQ(result.catalog->microphones[0].channels, 1);

  // An empty object and empty lists both give an empty catalog rather than an error.
  for (const char* empty : {"{}", R"({"cameras": [], "microphones": []})"}) {
    const CatalogParseResult none = parseVirtualCatalog(empty);
    ASSERT_TRUE(none.catalog) << empty;
    EXPECT_TRUE(none.catalog->cameras.empty());
    EXPECT_TRUE(none.catalog->microphones.empty());
  }
}

// Reasons name the offending value by path, e.g. cameras[0].formats[0].width, and JSON syntax
// errors give a 1-based line and column. Member names are case-sensitive, so "failinput" is
// unknown; counts reject both -1 and 1.5, widths reject 4294967296 as past the 32-bit range, a
// rate pair needs exactly two numbers above 0 and at most 10000, and a pair whose minimum exceeds
// its maximum is reported with its own index.
TEST(VirtualCatalogTest, RejectsMalformedCatalogsWithAReason) {
  struct Case {
    const char* text;
    const char* reason;  // the whole reason, or its start for parser messages
  } cases[] = {
      {"", "parse error at line 1, column 1"},
      {R"({"cameras": [)", "parse error at line 1, column 14"},
      {R"({"cameras": []} x)", "parse error at line 1, column 17"},
      {"{\"cameras\": [{\"name\": \"\xff\"}]}", "parse error at line 1, column 24"},
      {"[]", "the catalog must be a JSON object"},
      {R"({"camera": []})", "catalog: unknown member \"camera\""},
      {R"({"cameras": {}})", "cameras: must be a list"},
      {R"({"cameras": [7]})", "cameras[0]: must be an object"},
      {R"({"cameras": [{}]})", "cameras[0]: missing member \"name\""},
      {R"({"cameras": [{"name": 3}]})", "cameras[0].name: must be a string"},
      {R"({"cameras": [{"name": "A", "failinput": true}]})", "cameras[0]: unknown member \"failinput\""},
      {R"({"cameras": [{"name": "A", "failInput": 1}]})", "cameras[0].failInput: must be true or false"},
      {R"({"cameras": [{"name": "A", "refuseLock": "no"}]})", "cameras[0].refuseLock: must be true or false"},
      {R"({"cameras": [{"name": "A", "stopAfterFrames": -1}]})",
       "cameras[0].stopAfterFrames: must be an integer from 0 to 9223372036854775807"},
      {R"({"cameras": [{"name": "A", "notReadyEvery": 1.5}]})",
       "cameras[0].notReadyEvery: must be an integer from 0 to 9223372036854775807"},
      {R"({"cameras": [{"name": "A", "formats": [{"height": 720}]}]})",
       "cameras[0].formats[0]: missing member \"width\""},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1280.5, "height": 720}]}]})",
       "cameras[0].formats[0].width: must be an integer from -2147483648 to 2147483647"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 4294967296, "height": 720}]}]})",
       "cameras[0].formats[0].width: must be an integer from -2147483648 to 2147483647"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1, "height": 1, "frameRates": [[30]]}]}]})",
       "cameras[0].formats[0].frameRates[0]: must be [minimum, maximum] frames per second"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1, "height": 1, "frameRates": [["1", "30"]]}]}]})",
       "cameras[0].formats[0].frameRates[0]: must be [minimum, maximum] frames per second"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1, "height": 1, "frameRates": [[0, 30]]}]}]})",
       "cameras[0].formats[0].frameRates[0]: frame rates must be above 0 and at most 10000"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1, "height": 1, "frameRates": [[1, 30], [30, 1]]}]}]})",
       "cameras[0].formats[0].frameRates[1]: the minimum is above the maximum"},
      {R"({"cameras": [{"name": "A", "formats": [{"width": 1, "height": 1, "depth": 8}]}]})",
       "cameras[0].formats[0]: unknown member \"depth\""},
      {R"({"microphones": [{"name": "M", "sampleRate": 0}]})",
       "microphones[0].sampleRate: must be an integer from 1000 to 384000"},
      {R"({"microphones": [{"name": "M", "channels": 9}]})", "microphones[0].channels: must be an integer from 1 to 8"},
      {R"({"microphones": [{"name": "M", "gain": 2}]})", "microphones[0]: unknown member \"gain\""},
      {R"({"microphones": [{"sampleRate": 48000}]})", "microphones[0]: missing member \"name\""},
  };
  for (const Case& c : cases) {
    const CatalogParseResult result = parseVirtualCatalog(c.text);
    EXPECT_FALSE(result.catalog) << c.text;
    // rfind at position 0 tests that the error starts with the expected reason, so parser messages
    // may carry more text after the position.
    EXPECT_EQ(result.error.rfind(c.reason, 0), 0u) << c.text << "\n  reason: " << result.error;
    // Every reason fits on one line, which lets it be placed inside the single-line message built
    // by invalidCatalogMessage.
    EXPECT_EQ(result.error.find('\n'), std::string::npos) << c.text;
  }
}

TEST(VirtualCatalogTest, TheShippedCatalogHasTheBenchDevices) {
  // If the file cannot be opened the text stays empty and the parse fails, and the assertion below
  // prints the parser's reason.
  std::ifstream file(std::string(LENSMOOR_SOURCE_DIR) + "/share/virtual-devices.json");
  std::stringstream text;
  text << file.rdbuf();

  const CatalogParseResult result = parseVirtualCatalog(text.str());

  ASSERT_TRUE(result.catalog) << result.error;
  ASSERT_EQ(result.catalog->cameras.size(), 1u);
  EXPECT_EQ(result.catalog->cameras[0].name, "Bench Camera");
  ASSERT_EQ(result.catalog->cameras[0].formats.size(), 2u);
  EXPECT_EQ(result.catalog->cameras[0].formats[1].width, 1920);
  ASSERT_EQ(result.catalog->microphones.size(), 1u);
  EXPECT_EQ(result.catalog->microphones[0].name, "Bench Microphone");
}

// Load failures report the system's text for the error, with no path attached; a directory opens
// but fails with "Is a directory".
TEST(VirtualCatalogTest, FileErrorsAndTheMessage) {
  const CatalogParseResult missing = loadVirtualCatalog("/nonexistent/catalog.json");
  EXPECT_FALSE(missing.catalog);
  EXPECT_EQ(missing.error, "No such file or directory");
  const CatalogParseResult directory = loadVirtualCatalog("/");
  EXPECT_FALSE(directory.catalog);
  EXPECT_EQ(directory.error, "Is a directory");
  // The message quotes the path in single quotes and appends the reason after a colon.
  EXPECT_EQ(invalidCatalogMessage("/x/c.json", "cameras: must be a list"),
            "Invalid virtual device catalog '/x/c.json': cameras: must be a list");
}

}  // namespace
}  // namespace lensmoor::test
