#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <regex>

#include "speech/tool_locations.h"
#include "speech_fixture.h"

namespace pagelark::testing {
namespace {

using ModelCheck = SpeechFixture;

// Takes from this process the power to read and search past file
// permissions, which root has; a process without it is refused a file of
// mode 0 like any user.
void dropPermissionOverride() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  data[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
  ::syscall(SYS_capset, &header, data);
}

TEST_F(ModelCheck, AcceptsOnlyTheExactSizeAndLowercaseDigest) {
  const std::string good = modelBytes;
  const std::string digest = sha256Hex(good);
  std::string upper = digest;
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  std::string sameSizeOtherBytes = good;
  sameSizeOtherBytes[3] ^= 1;

  struct Case {
    const char* what;
    std::optional<std::string> content;  // nothing: no file at all
    std::int64_t size;
    std::string digest;
    bool accepted;
  } cases[] = {
      {"the right file", good, std::int64_t(good.size()), digest, true},
      {"no file", std::nullopt, std::int64_t(good.size()), digest, false},
      {"one byte short", good.substr(1), std::int64_t(good.size()), sha256Hex(good.substr(1)), false},
      {"same size, other bytes", sameSizeOtherBytes, std::int64_t(good.size()), digest, false},
      {"digest in upper case", good, std::int64_t(good.size()), upper, false},
      {"an empty file of expected size 0", std::string(), 0, sha256Hex(""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::path file = dir / "model.bin";
    std::filesystem::remove(file);
    if (c.content) writeText(file, *c.content);
    EXPECT_EQ(SpeechService::checkModel(file, SpeechModel{"", c.size, c.digest}), c.accepted);
  }
}

TEST_F(ModelCheck, HashesFilesLargerThanOneBlock) {
  // Three and a bit blocks, so the last read is short and the loop must
  // feed every block to the hash.
  std::string big;
  for (int i = 0; big.size() < (3u << 20) + 12345; ++i) big += std::to_string(i) + ",";
  writeText(dir / "big.bin", big);
  EXPECT_TRUE(SpeechService::checkModel(dir / "big.bin", SpeechModel{"", std::int64_t(big.size()), sha256Hex(big)}));
  big.back() = ';';
  EXPECT_FALSE(SpeechService::checkModel(dir / "big.bin", SpeechModel{"", std::int64_t(big.size()), sha256Hex(big)}));
}

TEST_F(ModelCheck, AFolderOrAnUnreadableFileIsNotAModel) {
  std::filesystem::create_directories(dir / "folder");
  EXPECT_FALSE(SpeechService::checkModel(dir / "folder", SpeechModel{"", 0, sha256Hex("")}));
  writeText(dir / "locked.bin", modelBytes);
  ::chmod((dir / "locked.bin").c_str(), 0);
  SpeechModel locked{"", std::int64_t(modelBytes.size()), sha256Hex(modelBytes)};
  // Checked in a child process that reads as a user does, root or not.
  EXPECT_EXIT(
      {
        dropPermissionOverride();
        std::_Exit(SpeechService::checkModel(dir / "locked.bin", locked) ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "an unreadable file was taken for the model";
}

// The build settings name a model the download can fetch and the check can
// accept: a digest the check would never match, or an address that could
// serve another file than the one named, would leave dictation unusable.
TEST_F(ModelCheck, TheBuildSettingsNameAModelTheDownloadCanFetchAndCheck) {
  SpeechModel standard = SpeechModel::standard();
  EXPECT_TRUE(standard.url.starts_with("https://")) << standard.url;
  EXPECT_TRUE(standard.url.ends_with("/" + std::string(SpeechModel::fileName)))
      << "the download is stored under the name the tool is given: " << standard.url;
  EXPECT_TRUE(std::regex_search(standard.url, std::regex("/resolve/[0-9a-f]{40}/")))
      << "the address names one fixed revision, so the file behind it cannot change: " << standard.url;
  EXPECT_TRUE(std::regex_match(standard.sha256, std::regex("[0-9a-f]{64}")))
      << "the check compares lowercase digests: " << standard.sha256;
  EXPECT_GT(standard.size, 100'000'000) << "a model of its kind is hundreds of megabytes";
}

TEST_F(ModelCheck, AHangingToolIsStoppedAfterTenMinutes) {
  EXPECT_EQ(SpeechService::Options().toolTimeLimit, std::chrono::seconds(600));
}

TEST_F(ModelCheck, ThePrimaryLocationWinsOverTheLegacyOne) {
  makeService();
  EXPECT_EQ(service->model(), primary()) << "with no file anywhere";
  writeText(legacy(), "old");
  EXPECT_EQ(service->model(), legacy()) << "with a file only at the legacy location";
  writeText(primary(), "new");
  EXPECT_EQ(service->model(), primary()) << "with files at both";
}

TEST_F(ModelCheck, TheFirstExecutableToolLocationIsUsed) {
  SpeechService::Options o = options();
  std::vector<std::filesystem::path> paths = {dir / "t1", dir / "t2", dir / "t3", dir / "t4"};
  o.toolPaths = paths;
  makeService(o);
  EXPECT_EQ(service->binary(), std::nullopt);

  writeText(paths[0], "not executable");
  std::filesystem::create_directories(paths[1]);  // a folder is not a tool
  writeTool(paths[3], "exit 0\n");
  EXPECT_EQ(service->binary(), paths[3]);
  writeTool(paths[2], "exit 0\n");
  EXPECT_EQ(service->binary(), paths[2]) << "looked up afresh at every use";
}

TEST_F(ModelCheck, TheStandardToolLocationsFollowThisProcessEnvironment) {
  EXPECT_EQ(SpeechService::standardToolPaths(), speech::toolLocations(speech::currentToolEnvironment()));
}

TEST_F(ModelCheck, StatusRemembersOnlySuccess) {
  writeText(primary(), "bad");
  makeService();
  SpeechService::Status s = status();
  EXPECT_FALSE(s.model);
  EXPECT_FALSE(s.binary);
  EXPECT_FALSE(s.downloading);

  writeText(primary(), modelBytes);
  writeTool(tool(), "exit 0\n");
  s = status();
  EXPECT_TRUE(s.model) << "a failed check is not cached";
  EXPECT_TRUE(s.binary);

  std::filesystem::remove(primary());
  EXPECT_TRUE(status().model) << "a successful check is cached for the life of the service";
}

TEST_F(ModelCheck, AValidLegacyModelIsAvailable) {
  writeText(legacy(), modelBytes);
  makeService();
  EXPECT_TRUE(status().model);
}

}  // namespace
}  // namespace pagelark::testing
